#include "capture/frame_decoding.h"

#include "common/socket_api.h"

#include <QtEndian>
#include <pcap/dlt.h>

namespace {
constexpr uint16_t EtherTypeIPv4 = 0x0800;
constexpr uint8_t ProtocolTCP = 6;
constexpr uint32_t FamilyIPv4 = 2; // AF_INET in the loopback headers

const uint8_t* Bytes(PETH_HDR Frame) {
    return reinterpret_cast<const uint8_t*>(Frame);
}

uint16_t Big16(const uint8_t* At) {
    return uint16_t((At[0] << 8) | At[1]);
}

// Where the IPv4 header begins in a frame of the link type; -1 when the frame carries none.
int64_t IPv4Offset(const uint8_t* Frame, uint32_t Len, int LinkType) {
    switch (LinkType) {
    case DLT_EN10MB:
        return Len >= 14 && Big16(Frame + 12) == EtherTypeIPv4 ? 14 : -1;
    case DLT_RAW:
    case DLT_IPV4:
        return Len >= 1 && Frame[0] >> 4 == 4 ? 0 : -1;
    case DLT_LINUX_SLL:
        return Len >= 16 && Big16(Frame + 14) == EtherTypeIPv4 ? 16 : -1;
    case DLT_LINUX_SLL2:
        return Len >= 20 && Big16(Frame) == EtherTypeIPv4 ? 20 : -1;
    case DLT_NULL: // the family in the capturing machine's byte order
        return Len >= 4 && (qFromLittleEndian<uint32_t>(Frame) == FamilyIPv4 ||
                            qFromBigEndian<uint32_t>(Frame) == FamilyIPv4)
                   ? 4
                   : -1;
    case DLT_LOOP:
        return Len >= 4 && qFromBigEndian<uint32_t>(Frame) == FamilyIPv4 ? 4 : -1;
    default:
        return -1;
    }
}
} // namespace

bool DecodableLinkType(int LinkType) {
    for (const int Decoded :
         {DLT_EN10MB, DLT_RAW, DLT_IPV4, DLT_LINUX_SLL, DLT_LINUX_SLL2, DLT_NULL, DLT_LOOP})
        if (LinkType == Decoded)
            return true;
    return false;
}

bool GetIPHeader(PETH_HDR Frame, uint32_t CapturedLen, PIP_HDR* IPHdr, int LinkType) {
    const int64_t Offset = IPv4Offset(Bytes(Frame), CapturedLen, LinkType);
    if (Offset < 0 || int64_t(CapturedLen) < Offset + int64_t(sizeof(IP_HDR)))
        return false;
    *IPHdr = reinterpret_cast<PIP_HDR>(Bytes(Frame) + Offset);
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
