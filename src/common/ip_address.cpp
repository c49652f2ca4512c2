#include "common/ip_address.h"

#include "common/ip_text.h"
#include "common/socket_api.h"

#include <cstring>

namespace {
constexpr uint8_t MappedPrefix[12] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff};
} // namespace

TIpAddress::TIpAddress(uint32_t V4HostOrder) {
    std::memcpy(Bytes.data(), MappedPrefix, sizeof MappedPrefix);
    for (int I = 0; I < 4; ++I)
        Bytes[12 + I] = uint8_t(V4HostOrder >> (24 - 8 * I));
}

TIpAddress TIpAddress::FromV6(const uint8_t* From) {
    TIpAddress Address;
    std::memcpy(Address.Bytes.data(), From, 16);
    return Address;
}

std::optional<TIpAddress> TIpAddress::FromText(QStringView Text) {
    QStringView Inner = Text.trimmed();
    if (Inner.startsWith(u'[') && Inner.endsWith(u']'))
        Inner = Inner.mid(1, Inner.size() - 2);
    const QByteArray Latin = Inner.toLatin1();
    in_addr V4{};
    if (inet_pton(AF_INET, Latin.constData(), &V4) == 1)
        return TIpAddress(ntohl(V4.s_addr));
    in6_addr V6{};
    if (inet_pton(AF_INET6, Latin.constData(), &V6) == 1)
        return FromV6(reinterpret_cast<const uint8_t*>(&V6));
    return std::nullopt;
}

bool TIpAddress::IsV4() const {
    return std::memcmp(Bytes.data(), MappedPrefix, sizeof MappedPrefix) == 0;
}

uint32_t TIpAddress::V4() const {
    return uint32_t(Bytes[12]) << 24 | uint32_t(Bytes[13]) << 16 | uint32_t(Bytes[14]) << 8 |
           Bytes[15];
}

QString TIpAddress::Text() const {
    if (IsV4())
        return IPToStr(V4());
    char Out[INET6_ADDRSTRLEN] = {};
    inet_ntop(AF_INET6, Bytes.data(), Out, sizeof Out);
    return QString::fromLatin1(Out);
}

QString TIpAddress::UrlHost() const {
    return IsV4() ? Text() : u'[' + Text() + u']';
}

size_t TIpAddress::Hash() const {
    uint64_t High, Low;
    std::memcpy(&High, Bytes.data(), 8);
    std::memcpy(&Low, Bytes.data() + 8, 8);
    return size_t(Low * 0x9E3779B97F4A7C15ull ^ High);
}
