#include "capture/frame_decoding.h"

#include "common/socket_api.h"

#include <QtEndian>
#include <pcap/dlt.h>

namespace {
constexpr uint16_t EtherTypeIPv4 = 0x0800, EtherTypeIPv6 = 0x86DD;
constexpr uint16_t VlanTags[] = {0x8100, 0x88A8, 0x9100};
constexpr int MaxVlanTags = 8;
constexpr uint8_t ProtocolTCP = 6;
constexpr uint16_t FragmentOffsetMask = 0x1FFF;
// Address families of IPv4 and IPv6 in loopback headers: Linux, then the BSDs' three values.
constexpr uint32_t FamilyIPv4 = 2;
constexpr uint32_t FamiliesIPv6[] = {10, 24, 28, 30};

uint16_t Big16(const uint8_t* At) {
    return uint16_t((At[0] << 8) | At[1]);
}

bool IsIpEtherType(uint16_t Type) {
    return Type == EtherTypeIPv4 || Type == EtherTypeIPv6;
}

bool IsVlanTag(uint16_t Type) {
    for (const uint16_t Tag : VlanTags)
        if (Type == Tag)
            return true;
    return false;
}

// The family of a loopback header, read in either byte order for DLT_NULL.
bool IsIpFamily(uint32_t Family) {
    if (Family == FamilyIPv4)
        return true;
    for (const uint32_t V6 : FamiliesIPv6)
        if (Family == V6)
            return true;
    return false;
}

// Where the IP header begins in a frame of the link type; -1 when the frame carries none.
int64_t IpOffset(const uint8_t* Frame, uint32_t Len, int LinkType) {
    switch (LinkType) {
    case DLT_EN10MB: {
        int64_t TypeAt = 12;
        for (int Tags = 0; TypeAt + 2 <= Len && Tags <= MaxVlanTags; ++Tags, TypeAt += 4) {
            const uint16_t Type = Big16(Frame + TypeAt);
            if (IsIpEtherType(Type))
                return TypeAt + 2;
            if (!IsVlanTag(Type))
                return -1;
        }
        return -1;
    }
    case DLT_RAW:
    case DLT_IPV4:
    case DLT_IPV6:
        return Len >= 1 && (Frame[0] >> 4 == 4 || Frame[0] >> 4 == 6) ? 0 : -1;
    case DLT_LINUX_SLL:
        return Len >= 16 && IsIpEtherType(Big16(Frame + 14)) ? 16 : -1;
    case DLT_LINUX_SLL2:
        return Len >= 20 && IsIpEtherType(Big16(Frame)) ? 20 : -1;
    case DLT_NULL: // the family in the capturing machine's byte order
        return Len >= 4 && (IsIpFamily(qFromLittleEndian<uint32_t>(Frame)) ||
                            IsIpFamily(qFromBigEndian<uint32_t>(Frame)))
                   ? 4
                   : -1;
    case DLT_LOOP:
        return Len >= 4 && IsIpFamily(qFromBigEndian<uint32_t>(Frame)) ? 4 : -1;
    default:
        return -1;
    }
}

// The offset of the TCP header from the start of an IPv6 header, past its extension headers;
// -1 when the packet carries no TCP header that can be read (another protocol, a later fragment).
int64_t TcpAfterIPv6(const uint8_t* Ip, int64_t Available) {
    uint8_t Next = Ip[6];
    int64_t At = int64_t(sizeof(IP6_HDR));
    for (;;) {
        if (Next == ProtocolTCP)
            return At;
        if (At + 8 > Available)
            return -1;
        const uint8_t* Extension = Ip + At;
        switch (Next) {
        case 0:  // hop-by-hop options
        case 43: // routing
        case 60: // destination options
            At += (int64_t(Extension[1]) + 1) * 8;
            break;
        case 44: // fragment: only the first holds the TCP header
            if ((Big16(Extension + 2) >> 3) != 0)
                return -1;
            At += 8;
            break;
        case 51: // authentication
            At += (int64_t(Extension[1]) + 2) * 4;
            break;
        default:
            return -1;
        }
        Next = Extension[0];
    }
}

// Where the IP packet ends by its own length field, from the start of its header.
int64_t IpPacketLength(PIP_HDR IPHdr) {
    if (IsIPv6(IPHdr))
        return int64_t(sizeof(IP6_HDR)) + ntohs(reinterpret_cast<PIP6_HDR>(IPHdr)->PayloadLength);
    return ntohs(IPHdr->TotalLength);
}
} // namespace

bool DecodableLinkType(int LinkType) {
    for (const int Decoded : {DLT_EN10MB, DLT_RAW, DLT_IPV4, DLT_IPV6, DLT_LINUX_SLL,
                              DLT_LINUX_SLL2, DLT_NULL, DLT_LOOP})
        if (LinkType == Decoded)
            return true;
    return false;
}

bool GetIPHeader(PETH_HDR Frame, uint32_t CapturedLen, PIP_HDR* IPHdr, int LinkType) {
    const auto* Start = reinterpret_cast<const uint8_t*>(Frame);
    const int64_t Offset = IpOffset(Start, CapturedLen, LinkType);
    if (Offset < 0 || int64_t(CapturedLen) < Offset + 1)
        return false;
    const int Version = Start[Offset] >> 4;
    const int64_t Fixed = Version == 6 ? int64_t(sizeof(IP6_HDR)) : int64_t(sizeof(IP_HDR));
    if ((Version != 4 && Version != 6) || int64_t(CapturedLen) < Offset + Fixed)
        return false;
    *IPHdr = reinterpret_cast<PIP_HDR>(Start + Offset);
    return true;
}

bool GetTCPHeader(PETH_HDR Frame, uint32_t CapturedLen, PIP_HDR IPHdr, PTCP_HDR* TCPHdr) {
    const auto* Ip = reinterpret_cast<const uint8_t*>(IPHdr);
    const int64_t Available = reinterpret_cast<const uint8_t*>(Frame) + CapturedLen - Ip;
    int64_t TcpAt;
    if (IsIPv6(IPHdr)) {
        TcpAt = TcpAfterIPv6(Ip, Available);
    } else {
        const int64_t HeaderLen = (IPHdr->VersionIHL & 0x0F) * 4;
        const bool Later = (ntohs(IPHdr->FragmentOffset) & FragmentOffsetMask) != 0;
        TcpAt = IPHdr->Protocol == ProtocolTCP && HeaderLen >= int64_t(sizeof(IP_HDR)) && !Later
                    ? HeaderLen
                    : -1;
    }
    if (TcpAt < 0 || TcpAt + int64_t(sizeof(TCP_HDR)) > Available)
        return false;
    *TCPHdr = reinterpret_cast<PTCP_HDR>(Ip + TcpAt);
    return true;
}

bool GetTCPData(PETH_HDR Frame, uint32_t CapturedLen, PIP_HDR IPHdr, PTCP_HDR TCPHdr,
                const char** TCPData, int32_t* TCPDataLen) {
    const auto* Start = reinterpret_cast<const uint8_t*>(Frame);
    const auto* Ip = reinterpret_cast<const uint8_t*>(IPHdr);
    const int64_t HeaderLen = (TCPHdr->DataOffset >> 4) * 4;
    if (HeaderLen < int64_t(sizeof(TCP_HDR)))
        return false; // the payload would begin inside the header
    const int64_t Offset = reinterpret_cast<const uint8_t*>(TCPHdr) - Start + HeaderLen;
    const int64_t Captured = int64_t(CapturedLen) - Offset;
    int64_t Length = (Ip - Start) + IpPacketLength(IPHdr) - Offset;
    if (Length > Captured)
        Length = Captured;
    if (Length <= 0)
        return false;
    *TCPData = reinterpret_cast<const char*>(Start + Offset);
    *TCPDataLen = int32_t(Length);
    return true;
}

TIpAddress SourceAddress(PIP_HDR IPHdr) {
    if (IsIPv6(IPHdr))
        return TIpAddress::FromV6(reinterpret_cast<PIP6_HDR>(IPHdr)->SourceIP);
    return TIpAddress(ntohl(IPHdr->SourceIP));
}

TIpAddress DestAddress(PIP_HDR IPHdr) {
    if (IsIPv6(IPHdr))
        return TIpAddress::FromV6(reinterpret_cast<PIP6_HDR>(IPHdr)->DestIP);
    return TIpAddress(ntohl(IPHdr->DestIP));
}
