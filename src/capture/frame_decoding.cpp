#include "capture/frame_decoding.h"

#include "common/socket_api.h"

namespace {
constexpr uint16_t EtherTypeIPv4 = 0x0800;
constexpr uint8_t ProtocolTCP = 6;

const uint8_t* Bytes(PETH_HDR Frame) {
    return reinterpret_cast<const uint8_t*>(Frame);
}
} // namespace

bool GetIPHeader(PETH_HDR Frame, uint32_t CapturedLen, PIP_HDR* IPHdr) {
    if (CapturedLen < sizeof(ETH_HDR) + sizeof(IP_HDR) || ntohs(Frame->EtherType) != EtherTypeIPv4)
        return false;
    *IPHdr = reinterpret_cast<PIP_HDR>(Bytes(Frame) + sizeof(ETH_HDR));
    return true;
}

bool GetTCPHeader(PETH_HDR Frame, uint32_t CapturedLen, PIP_HDR IPHdr, PTCP_HDR* TCPHdr) {
    const auto* Tcp = reinterpret_cast<const uint8_t*>(IPHdr) + sizeof(IP_HDR);
    if (IPHdr->Protocol != ProtocolTCP || Tcp + sizeof(TCP_HDR) > Bytes(Frame) + CapturedLen)
        return false;
    *TCPHdr = reinterpret_cast<PTCP_HDR>(Tcp);
    return true;
}

bool GetTCPData(PETH_HDR Frame, uint32_t CapturedLen, PIP_HDR IPHdr, PTCP_HDR TCPHdr,
                const char** TCPData, int32_t* TCPDataLen) {
    const int64_t HeaderLen = (TCPHdr->DataOffset >> 4) * 4;
    const int64_t Offset = reinterpret_cast<const uint8_t*>(TCPHdr) - Bytes(Frame) + HeaderLen;
    const int64_t Captured = int64_t(CapturedLen) - Offset;
    int64_t Length = int64_t(ntohs(IPHdr->TotalLength)) - int64_t(sizeof(IP_HDR)) - HeaderLen;
    if (Length > Captured)
        Length = Captured;
    if (Length <= 0)
        return false;
    *TCPData = reinterpret_cast<const char*>(Bytes(Frame) + Offset);
    *TCPDataLen = int32_t(Length);
    return true;
}
