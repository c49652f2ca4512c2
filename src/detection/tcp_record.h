#pragma once

#include <QByteArray>
#include <QString>

// One HTTP GET request seen leaving this machine, waiting for its response.
struct TTcpRecord {
    QByteArray Request; // the whole payload of the segment that began with "GET"
    QString SrcIP;
    QString DstIP;
    int SrcPort = 0;
    int DstPort = 0;
};
