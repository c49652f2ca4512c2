#pragma once

#include "capture/frame_headers.h"

#include <QByteArray>
#include <QList>
#include <cstdint>

// Addresses of the test exchanges, in host byte order.
constexpr uint32_t DesktopAddr = 0xC6336402;     // 198.51.100.2, this machine
constexpr uint32_t ServerAddr = 0xCB007105;      // 203.0.113.5
constexpr uint32_t OtherServerAddr = 0xCB007106; // 203.0.113.6

// An Ethernet/IPv4/TCP frame carrying Payload, with correct lengths.
QByteArray MakeFrame(uint32_t SrcAddr, uint32_t DstAddr, uint16_t SrcPort, uint16_t DstPort,
                     const QByteArray& Payload);

// The same over IPv6 (addresses as 16 bytes, see V6Bytes); Extensions are extension headers put
// between the IPv6 header and TCP, the first of them of type FirstNext.
QByteArray MakeFrame6(const QByteArray& SrcAddr, const QByteArray& DstAddr, uint16_t SrcPort,
                      uint16_t DstPort, const QByteArray& Payload,
                      const QByteArray& Extensions = {}, uint8_t FirstNext = 0);
QByteArray V6Bytes(const char* Text);

// Frame with VLAN tags inserted after its MAC addresses, outermost first (0x8100 for 802.1Q,
// 0x88A8 for an 802.1ad outer tag), numbered from VLAN 100.
QByteArray WithVlanTags(const QByteArray& Frame, const QList<uint16_t>& Tpids);

// Views of the records inside a frame made by MakeFrame.
inline PETH_HDR EthOf(const QByteArray& Frame) {
    return reinterpret_cast<PETH_HDR>(Frame.constData());
}
inline PIP_HDR IpOf(const QByteArray& Frame) {
    return reinterpret_cast<PIP_HDR>(Frame.constData() + sizeof(ETH_HDR));
}
inline PTCP_HDR TcpOf(const QByteArray& Frame) {
    return reinterpret_cast<PTCP_HDR>(Frame.constData() + sizeof(ETH_HDR) + sizeof(IP_HDR));
}
