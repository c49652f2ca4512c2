#pragma once

#include "capture/frame_headers.h"
#include "common/ip_address.h"

#include <cstdint>

// Decoding of one captured frame down to its TCP payload, over IPv4 or IPv6. Every pointer handed
// out lies inside the CapturedLen bytes of the frame: a frame cut before the end of its TCP header
// is skipped, and a payload cut by the snapshot length is shortened to the captured bytes.

// The link types (libpcap's DLT_ values) whose frames are decoded: Ethernet (with any number of
// 802.1Q/802.1ad tags, up to eight), raw IP (VPN interfaces), Linux cooked captures v1 and v2
// (the "any" device), BSD null and loopback.
bool DecodableLinkType(int LinkType);

// The IP header where the link type puts it: after the Ethernet header and its VLAN tags when the
// EtherType is 0x0800 or 0x86DD, at once for raw IP, after the cooked or loopback header naming
// IPv4 or IPv6. *IPHdr may point at an IPv6 header: IsIPv6 tells.
bool GetIPHeader(PETH_HDR Frame, uint32_t CapturedLen, PIP_HDR* IPHdr, int LinkType = 1);
inline bool IsIPv6(PIP_HDR IPHdr) {
    return IPHdr->VersionIHL >> 4 == 6;
}

// The TCP header: after the IPv4 header's own length (a length below 20 bytes is refused, and so
// is a fragment other than the first), or after the IPv6 header and the extension headers a TCP
// segment can sit behind (hop-by-hop, routing, destination options, first fragment,
// authentication).
bool GetTCPHeader(PETH_HDR Frame, uint32_t CapturedLen, PIP_HDR IPHdr, PTCP_HDR* TCPHdr);

// The payload after the TCP header; its length comes from the IP header's length field, so
// Ethernet padding is not part of it. False when there is no payload.
bool GetTCPData(PETH_HDR Frame, uint32_t CapturedLen, PIP_HDR IPHdr, PTCP_HDR TCPHdr,
                const char** TCPData, int32_t* TCPDataLen);

// The addresses of an IPv4 or IPv6 header.
TIpAddress SourceAddress(PIP_HDR IPHdr);
TIpAddress DestAddress(PIP_HDR IPHdr);
