/*
 * Converts IPv4 addresses between host-order 32-bit values and dotted text; text that does not
 * parse yields 255.255.255.255.
 */
#include "capture/ip_text.h"

#ifdef _WIN32
#include <winsock2.h>
#else
#include <arpa/inet.h>
#endif

QString IPToStr(uint32_t Address) {
    return QStringLiteral("%1.%2.%3.%4")
        .arg(Address >> 24)
        .arg((Address >> 16) & 0xFF)
        .arg((Address >> 8) & 0xFF)
        .arg(Address & 0xFF);
}

uint32_t StrToIP(const QString& Text) {
    return ntohl(inet_addr(Text.toLatin1().constData()));
}
