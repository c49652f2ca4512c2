/*
 * Lists the system's network interfaces with their addresses, and finds the interface that carries
 * the IPv4 default route. getifaddrs gives one entry per address, so entries with the same name
 * are merged into one TAdapterInfo, kept in order of first appearance. The route is chosen from
 * the text of the kernel's route table.
 */
#include "common/ip_address.h"
#include "common/ip_text.h"
#include "platform/adapter_info.h"

#include <QFile>
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <limits>
#include <netinet/in.h>

QList<TAdapterInfo> GetAdaptersInfo() {
    QList<TAdapterInfo> Adapters;
    ifaddrs* First = nullptr;
    // On failure the list is empty.
    if (getifaddrs(&First) != 0)
        return Adapters;
    for (ifaddrs* Entry = First; Entry; Entry = Entry->ifa_next) {
        const QString Name = QString::fromLocal8Bit(Entry->ifa_name);
        auto Known = std::find_if(Adapters.begin(), Adapters.end(),
                                  [&](const TAdapterInfo& A) { return A.Name == Name; });
        // An entry with no address, or of another family, still adds its interface.
        if (Known == Adapters.end())
            Known = Adapters.insert(Adapters.end(), TAdapterInfo{Name, QString()});
        // s_addr is in network order; ntohl turns it around before it becomes text.
        if (Known->IPAddress.isEmpty() && Entry->ifa_addr && Entry->ifa_addr->sa_family == AF_INET)
            Known->IPAddress = IPToStr(
                ntohl(reinterpret_cast<const sockaddr_in*>(Entry->ifa_addr)->sin_addr.s_addr));
        if (Entry->ifa_addr && Entry->ifa_addr->sa_family == AF_INET6)
            Known->IPv6Addresses.append(
                TIpAddress::FromV6(
                    reinterpret_cast<const uint8_t*>(
                        &reinterpret_cast<const sockaddr_in6*>(Entry->ifa_addr)->sin6_addr))
                    .Text());
    }
    // Every name and address has been copied into a QString by now.
    freeifaddrs(First);
    return Adapters;
}

QString DefaultRouteInterfaceIn(const QByteArray& RouteTable) {
    QString Best;
    qint64 BestMetric = std::numeric_limits<qint64>::max();
    const QList<QByteArray> Lines = RouteTable.split('\n');
    // Starts at 1 to skip the header line.
    for (qsizetype I = 1; I < Lines.size(); ++I) {
        const QList<QByteArray> Fields = Lines[I].simplified().split(' ');
        // Iface Destination Gateway Flags RefCnt Use Metric Mask ...
        if (Fields.size() < 8 || Fields[1] != "00000000" || Fields[7] != "00000000")
            continue;
        bool Ok = false;
        const qint64 Flags = Fields[3].toLongLong(&Ok, 16);
        const qint64 Metric = Fields[6].toLongLong();
        // The comparison is strict, so on a tie the earlier line wins; with eth0 at metric 100 and
        // wlan0 at 600, eth0 is chosen.
        if (Ok && (Flags & 0x1) && Metric < BestMetric) { // RTF_UP
            Best = QString::fromLocal8Bit(Fields[0]);
            BestMetric = Metric;
        }
    }
    return Best;
}

QString DefaultRouteInterface() {
    QFile Table(QStringLiteral("/proc/net/route"));
    // An unreadable table gives the same empty result as no default route.
    if (!Table.open(QIODevice::ReadOnly))
        return QString();
    return DefaultRouteInterfaceIn(Table.readAll());
}
