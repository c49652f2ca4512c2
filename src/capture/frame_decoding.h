#pragma once

#include "capture/frame_headers.h"

#include <cstdint>

// Decoding of one captured frame down to its TCP payload. Every pointer handed out lies inside
// the CapturedLen bytes of the frame: a frame cut before the end of its TCP header is skipped,
// and a payload cut by the snapshot length is shortened to the captured bytes.

// The link types (libpcap's DLT_ values) whose frames are decoded: Ethernet, raw IPv4 (VPN
// interfaces), Linux cooked captures v1 and v2 (the "any" device), BSD null and loopback.
bool DecodableLinkType(int LinkType);

// The IPv4 header: 14 bytes into an Ethernet II frame whose EtherType is 0x0800, or where the
// link type puts it (at once for raw IP, after the cooked or loopback header naming IPv4).
bool GetIPHeader(PETH_HDR Frame, uint32_t CapturedLen, PIP_HDR* IPHdr, int LinkType = 1);

// The TCP header, always taken 20 bytes after the IPv4 header (the IHL field is not read).
bool GetTCPHeader(PETH_HDR Frame, uint32_t CapturedLen, PIP_HDR IPHdr, PTCP_HDR* TCPHdr);

// The payload after the TCP header; its length comes from the IPv4 total length, so Ethernet
// padding is not part of it. False when there is no payload.
bool GetTCPData(PETH_HDR Frame, uint32_t CapturedLen, PIP_HDR IPHdr, PTCP_HDR TCPHdr,
                const char** TCPData, int32_t* TCPDataLen);
