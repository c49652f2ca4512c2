#pragma once

#include "capture/frame_headers.h"

#include <QByteArray>
#include <cstdint>

// Addresses of the test exchanges, in host byte order.
constexpr uint32_t DesktopAddr = 0xC6336402;     // 198.51.100.2, this machine
constexpr uint32_t ServerAddr = 0xCB007105;      // 203.0.113.5
constexpr uint32_t OtherServerAddr = 0xCB007106; // 203.0.113.6

// An Ethernet/IPv4/TCP frame carrying Payload, with correct lengths.
QByteArray MakeFrame(uint32_t SrcAddr, uint32_t DstAddr, uint16_t SrcPort, uint16_t DstPort,
                     const QByteArray& Payload);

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
