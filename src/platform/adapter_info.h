#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// One network interface of the system with its first IPv4 address ("" when it has none) and all
// its IPv6 addresses (temporary ones included), as text.
struct TAdapterInfo {
    QString Name;
    QString IPAddress;
    QStringList IPv6Addresses = {};
};

// The system's interfaces, in the system's order.
QList<TAdapterInfo> GetAdaptersInfo();

// The name of the interface that carries the IPv4 default route (the lowest metric wins); empty
// when there is none.
QString DefaultRouteInterface();

// The same, read from the text of a Linux route table (/proc/net/route).
QString DefaultRouteInterfaceIn(const QByteArray& RouteTable);
