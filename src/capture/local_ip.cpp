/*
 * Finds this machine's addresses through replaceable sources. GetLocalIP prefers the last IPv4
 * address the host name resolves to. When that is empty or a loopback address, it uses the address
 * of the adapter that carries the default route. GetLocalIPv6 gathers every adapter's IPv6
 * addresses, dropping duplicates.
 */
#include "capture/local_ip.h"

#include "common/ip_text.h"
#include "common/socket_api.h"

namespace {
QString SystemHostName() {
    // Only 63 bytes are offered to gethostname, so the last byte stays zero even when the name is
    // cut.
    char Name[64] = {};
    if (gethostname(Name, sizeof Name - 1) != 0)
        return QString();
    return QString::fromLocal8Bit(Name);
}

QStringList SystemResolveIPv4(const QString& HostName) {
    addrinfo Hints{};
    Hints.ai_family = AF_INET;
    Hints.ai_socktype = SOCK_STREAM;
    addrinfo* First = nullptr;
    QStringList Addresses;
    if (HostName.isEmpty() ||
        getaddrinfo(HostName.toLocal8Bit().constData(), nullptr, &Hints, &First) != 0)
        return Addresses;
    // The cast to sockaddr_in holds because the hints ask for AF_INET alone.
    for (addrinfo* Entry = First; Entry; Entry = Entry->ai_next)
        Addresses.append(
            IPToStr(ntohl(reinterpret_cast<const sockaddr_in*>(Entry->ai_addr)->sin_addr.s_addr)));
    freeaddrinfo(First);
    return Addresses;
}

bool IsLoopback(const QString& Address) {
    return (StrToIP(Address) >> 24) == 127;
}
} // namespace

TLocalIPSources SystemLocalIPSources() {
    return TLocalIPSources{SystemHostName, SystemResolveIPv4, DefaultRouteInterface,
                           GetAdaptersInfo};
}

QString GetLocalIP(const TLocalIPSources& Sources) {
    const QStringList Resolved = Sources.ResolveIPv4(Sources.HostName());
    const QString FromName = Resolved.isEmpty() ? QString() : Resolved.last();
    if (!FromName.isEmpty() && !IsLoopback(FromName))
        return FromName;
    const QString RouteInterface = Sources.DefaultRouteInterface();
    if (!RouteInterface.isEmpty())
        for (const TAdapterInfo& Adapter : Sources.Adapters())
            if (Adapter.Name == RouteInterface && !Adapter.IPAddress.isEmpty())
                return Adapter.IPAddress;
    // When no adapter matches, the resolved address is returned anyway, even if it is loopback or
    // empty.
    return FromName;
}

QStringList GetLocalIPv6(const TLocalIPSources& Sources) {
    QStringList Addresses;
    for (const TAdapterInfo& Adapter : Sources.Adapters())
        for (const QString& Address : Adapter.IPv6Addresses)
            if (!Addresses.contains(Address))
                Addresses.append(Address);
    return Addresses;
}
