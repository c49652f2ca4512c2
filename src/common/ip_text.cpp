#include "common/ip_text.h"

#include "common/socket_api.h"

#include <cstdio>

QString IPToStr(uint32_t Address) {
    char Text[16];
    const int Length = std::snprintf(Text, sizeof Text, "%u.%u.%u.%u", Address >> 24,
                                     (Address >> 16) & 0xFF, (Address >> 8) & 0xFF, Address & 0xFF);
    return QString::fromLatin1(Text, Length);
}

uint32_t StrToIP(const QString& Text) {
    return ntohl(inet_addr(Text.toLatin1().constData()));
}
