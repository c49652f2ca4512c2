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
