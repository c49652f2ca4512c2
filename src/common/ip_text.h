#pragma once

#include <QString>
#include <cstdint>

// Dotted decimal text of an IPv4 address given in host byte order.
QString IPToStr(uint32_t Address);

// Host-order address of a dotted IPv4 text; a text that is not an address gives 255.255.255.255,
// as the classic inet_addr does.
uint32_t StrToIP(const QString& Text);
