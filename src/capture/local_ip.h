#pragma once

#include "platform/adapter_info.h"

#include <QString>
#include <QStringList>
#include <functional>

// Where the own address comes from; each piece can be replaced (tests).
struct TLocalIPSources {
    std::function<QString()> HostName;
    std::function<QStringList(const QString& HostName)> ResolveIPv4; // in the resolver's order
    std::function<QString()> DefaultRouteInterface;
    std::function<QList<TAdapterInfo>()> Adapters;
};

// The system's own sources.
TLocalIPSources SystemLocalIPSources();

// This machine's IPv4 address as dotted text, or "": the last address the host name resolves to;
// when that gives nothing or a loopback address (as Linux desktops usually set up their host
// name), the address of the interface that carries the default route.
QString GetLocalIP(const TLocalIPSources& Sources = SystemLocalIPSources());

// Every IPv6 address of this machine's interfaces (temporary ones included), each once, in the
// interfaces' order.
QStringList GetLocalIPv6(const TLocalIPSources& Sources = SystemLocalIPSources());
