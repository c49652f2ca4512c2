#include "support/segments.h"

#include <arpa/inet.h>
#include <cstring>

QByteArray MakeFrame(uint32_t SrcAddr, uint32_t DstAddr, uint16_t SrcPort, uint16_t DstPort,
                     const QByteArray& Payload) {
    ETH_HDR Eth{};
    Eth.EtherType = htons(0x0800);
    IP_HDR Ip{};
    Ip.VersionIHL = 0x45;
    Ip.TotalLength = htons(uint16_t(sizeof(IP_HDR) + sizeof(TCP_HDR) + Payload.size()));
    Ip.TimeToLive = 64;
    Ip.Protocol = 6;
    Ip.SourceIP = htonl(SrcAddr);
    Ip.DestIP = htonl(DstAddr);
    TCP_HDR Tcp{};
    Tcp.SourcePort = htons(SrcPort);
    Tcp.DestPort = htons(DstPort);
    Tcp.DataOffset = 5 << 4;
    QByteArray Frame;
    Frame.append(reinterpret_cast<const char*>(&Eth), sizeof Eth);
    Frame.append(reinterpret_cast<const char*>(&Ip), sizeof Ip);
    Frame.append(reinterpret_cast<const char*>(&Tcp), sizeof Tcp);
    Frame.append(Payload);
    return Frame;
}

QByteArray MakeFrame6(const QByteArray& SrcAddr, const QByteArray& DstAddr, uint16_t SrcPort,
                      uint16_t DstPort, const QByteArray& Payload, const QByteArray& Extensions,
                      uint8_t FirstNext) {
    ETH_HDR Eth{};
    Eth.EtherType = htons(0x86DD);
    IP6_HDR Ip{};
    Ip.VersionClass = 0x60;
    Ip.PayloadLength = htons(uint16_t(Extensions.size() + sizeof(TCP_HDR) + Payload.size()));
    Ip.NextHeader = Extensions.isEmpty() ? 6 : FirstNext;
    Ip.HopLimit = 64;
    std::memcpy(Ip.SourceIP, SrcAddr.constData(), 16);
    std::memcpy(Ip.DestIP, DstAddr.constData(), 16);
    TCP_HDR Tcp{};
    Tcp.SourcePort = htons(SrcPort);
    Tcp.DestPort = htons(DstPort);
    Tcp.DataOffset = 5 << 4;
    QByteArray Frame;
    Frame.append(reinterpret_cast<const char*>(&Eth), sizeof Eth);
    Frame.append(reinterpret_cast<const char*>(&Ip), sizeof Ip);
    Frame.append(Extensions);
    Frame.append(reinterpret_cast<const char*>(&Tcp), sizeof Tcp);
    Frame.append(Payload);
    return Frame;
}

QByteArray V6Bytes(const char* Text) {
    QByteArray Bytes(16, '\0');
    inet_pton(AF_INET6, Text, Bytes.data());
    return Bytes;
}

QByteArray WithVlanTags(const QByteArray& Frame, const QList<uint16_t>& Tpids) {
    QByteArray Tags;
    uint16_t Id = 100;
    for (const uint16_t Tpid : Tpids) {
        const uint16_t Fields[2] = {htons(Tpid), htons(Id++)};
        Tags.append(reinterpret_cast<const char*>(Fields), sizeof Fields);
    }
    return Frame.left(12) + Tags + Frame.mid(12);
}
