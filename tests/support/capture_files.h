#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <pcap/pcap.h>

// Writes the frames into a pcap file of the given link type; false when it cannot.
bool WriteCaptureFile(const QString& FileName, const QList<QByteArray>& Frames,
                      int LinkType = DLT_EN10MB);

// Every frame of a pcap or pcapng file, in order (none when it cannot be read).
QList<QByteArray> ReadCaptureFrames(const QString& FileName, int* LinkType = nullptr);
