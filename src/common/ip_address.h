#pragma once

#include <QString>
#include <QStringView>
#include <array>
#include <cstdint>
#include <optional>

// An IPv4 or IPv6 address as a value. IPv4 addresses are held as IPv4-mapped IPv6 addresses
// (::ffff:a.b.c.d), so that one comparison tells both the family and the address.
class TIpAddress {
public:
    TIpAddress() = default;
    // An IPv4 address in host byte order (implicit: IPv4 is what most callers have).
    TIpAddress(uint32_t V4HostOrder);
    // Sixteen bytes in network order, as an IPv6 header carries them.
    static TIpAddress FromV6(const uint8_t* Bytes);
    // Dotted IPv4 or IPv6 text (brackets allowed); nothing when it is neither.
    static std::optional<TIpAddress> FromText(QStringView Text);

    bool IsV4() const;
    uint32_t V4() const; // host byte order; meaningful when IsV4
    // Dotted decimal, or the RFC 5952 form ("2001:db8::1").
    QString Text() const;
    // As a URL writes a host: IPv6 in brackets.
    QString UrlHost() const;

    bool operator==(const TIpAddress&) const = default;
    size_t Hash() const;

private:
    std::array<uint8_t, 16> Bytes{};
};
