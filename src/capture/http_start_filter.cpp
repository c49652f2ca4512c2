#include "capture/http_start_filter.h"

namespace {
// The payload's first bytes at Offset (an expression) of the protocol Proto: "GET" (two loads: the
// filter language reads 1, 2 or 4 bytes), or "HTTP". A load past the packet's end rejects the
// packet at once, so the three-byte test comes first: a payload of just "GET" still passes.
QString BeginsHttp(const QString& Proto, const QString& Offset) {
    return QStringLiteral("((%1[%2:2] = 0x4745 and %1[%2 + 2:1] = 0x54) or %1[%2:4] = 0x48545450)")
        .arg(Proto, Offset);
}

QString IpFilter() {
    // The TCP header's own length is the upper four bits of its byte 12, in words.
    const QString V4 =
        BeginsHttp(QStringLiteral("tcp"), QStringLiteral("((tcp[12:1] & 0xf0) >> 2)"));
    const QString V6 =
        BeginsHttp(QStringLiteral("ip6"), QStringLiteral("(40 + ((ip6[52:1] & 0xf0) >> 2))"));
    // Next headers that are extension headers: hop-by-hop, routing, fragment, authentication,
    // destination options.
    const QString Extended = QStringLiteral(
        "ip6[6:1] = 0 or ip6[6:1] = 43 or ip6[6:1] = 44 or ip6[6:1] = 51 or ip6[6:1] = 60");
    return QStringLiteral("(%1 or (ip6 and ((ip6[6:1] = 6 and %2) or %3)))").arg(V4, V6, Extended);
}
} // namespace

QString HttpStartFilter(bool VlanTags) {
    const QString Ip = IpFilter();
    if (!VlanTags)
        return Ip;
    // Each "vlan" moves every later offset by one tag: untagged, then one tag, then two.
    return QStringLiteral("%1 or (vlan and (%1 or (vlan and %1)))").arg(Ip);
}
