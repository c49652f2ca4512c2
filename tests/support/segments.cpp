/*
 * Builds raw Ethernet frames by appending header records byte for byte. MakeFrame and MakeFrame6
 * fill an IPv4 or IPv6 header with consistent lengths, and Assemble adds the Ethernet and TCP
 * headers and the payload around it. WithVlanTags splices VLAN tags into a finished frame.
 */
#include "support/segments.h"

#include <arpa/inet.h>
#include <cstring>

namespace {
template <class T> void Append(QByteArray& Frame, const T& Record) {
    // The record's in-memory bytes are copied as they are, so multi-byte fields must already be in
    // network order.
    Frame.append(reinterpret_cast<const char*>(&Record), sizeof Record);
}

// An Ethernet frame of the EtherType: the network header, then Between, a TCP header, Payload.
template <class TIp>
QByteArray Assemble(uint16_t EtherType, const TIp& Ip, const QByteArray& Between, uint16_t SrcPort,
                    uint16_t DstPort, const QByteArray& Payload) {
    ETH_HDR Eth{};
    Eth.EtherType = htons(EtherType);
    TCP_HDR Tcp{};
    Tcp.SourcePort = htons(SrcPort);
    Tcp.DestPort = htons(DstPort);
    // The high nibble is the header length in 32-bit words: 5 means 20 bytes, with no options.
    Tcp.DataOffset = 5 << 4;
    QByteArray Frame;
    Append(Frame, Eth);
    Append(Frame, Ip);
    Frame.append(Between);
    Append(Frame, Tcp);
    Frame.append(Payload);
    return Frame;
}
} // namespace

QByteArray MakeFrame(uint32_t SrcAddr, uint32_t DstAddr, uint16_t SrcPort, uint16_t DstPort,
                     const QByteArray& Payload) {
    IP_HDR Ip{};
    // Version 4 in the high nibble and a header length of 5 words in the low nibble.
    Ip.VersionIHL = 0x45;
    Ip.TotalLength = htons(uint16_t(sizeof(IP_HDR) + sizeof(TCP_HDR) + Payload.size()));
    Ip.TimeToLive = 64;
    Ip.Protocol = 6;
    Ip.SourceIP = htonl(SrcAddr);
    Ip.DestIP = htonl(DstAddr);
    return Assemble(0x0800, Ip, {}, SrcPort, DstPort, Payload);
}

QByteArray MakeFrame6(const QByteArray& SrcAddr, const QByteArray& DstAddr, uint16_t SrcPort,
                      uint16_t DstPort, const QByteArray& Payload, const QByteArray& Extensions,
                      uint8_t FirstNext) {
    IP6_HDR Ip{};
    Ip.VersionClass = 0x60;
    // Unlike IPv4's total length, this count leaves out the IPv6 header itself.
    Ip.PayloadLength = htons(uint16_t(Extensions.size() + sizeof(TCP_HDR) + Payload.size()));
    // Without extensions the header points straight at TCP (6); otherwise FirstNext names the
    // first extension, whose own next-header chain must lead to TCP.
    Ip.NextHeader = Extensions.isEmpty() ? 6 : FirstNext;
    Ip.HopLimit = 64;
    std::memcpy(Ip.SourceIP, SrcAddr.constData(), 16);
    std::memcpy(Ip.DestIP, DstAddr.constData(), 16);
    return Assemble(0x86DD, Ip, Extensions, SrcPort, DstPort, Payload);
}

QByteArray V6Bytes(const char* Text) {
    QByteArray Bytes(16, '\0');
    inet_pton(AF_INET6, Text, Bytes.data());
    return Bytes;
}

QByteArray WithVlanTags(const QByteArray& Frame, const QList<uint16_t>& Tpids) {
    QByteArray Tags;
    // Tags are numbered in order: two Tpids give VLAN 100 outermost and VLAN 101 inside it.
    uint16_t Id = 100;
    for (const uint16_t Tpid : Tpids) {
        const uint16_t Fields[2] = {htons(Tpid), htons(Id++)};
        Tags.append(reinterpret_cast<const char*>(Fields), sizeof Fields);
    }
    // The first 12 bytes are the two MAC addresses, so the tags land before the EtherType, which
    // then follows the innermost tag.
    return Frame.left(12) + Tags + Frame.mid(12);
}
