#pragma once

#include <cstdint>

// The capture library's per-frame header; handed on, never read here.
struct pcap_pkthdr;

// Header records overlaid on captured bytes. Multi-byte fields are in network byte order, exactly
// as on the wire; the records are packed so that they can sit at any address of a frame.

using PCAP_PKTHDR = pcap_pkthdr;
using PPCAP_PKTHDR = const PCAP_PKTHDR*;

#pragma pack(push, 1)

struct ETH_HDR {
    uint8_t DestAddr[6];
    uint8_t SrcAddr[6];
    uint16_t EtherType;
};

struct IP_HDR {
    uint8_t VersionIHL;
    uint8_t TypeOfService;
    uint16_t TotalLength;
    uint16_t Identification;
    uint16_t FragmentOffset;
    uint8_t TimeToLive;
    uint8_t Protocol;
    uint16_t Checksum;
    uint32_t SourceIP;
    uint32_t DestIP;
};

// The fixed IPv6 header; an IP_HDR pointer may point at one (the version nibble tells).
struct IP6_HDR {
    uint8_t VersionClass; // upper four bits: 6
    uint8_t ClassFlow[3];
    uint16_t PayloadLength;
    uint8_t NextHeader;
    uint8_t HopLimit;
    uint8_t SourceIP[16];
    uint8_t DestIP[16];
};

struct TCP_HDR {
    uint16_t SourcePort;
    uint16_t DestPort;
    uint32_t SequenceNumber;
    uint32_t AckNumber;
    uint8_t DataOffset; // upper four bits: header length in 32-bit words
    uint8_t Flags;
    uint16_t Window;
    uint16_t Checksum;
    uint16_t UrgentPointer;
};

#pragma pack(pop)

static_assert(sizeof(ETH_HDR) == 14);
static_assert(sizeof(IP_HDR) == 20);
static_assert(sizeof(IP6_HDR) == 40);
static_assert(sizeof(TCP_HDR) == 20);

using PETH_HDR = const ETH_HDR*;
using PIP_HDR = const IP_HDR*;
using PIP6_HDR = const IP6_HDR*;
using PTCP_HDR = const TCP_HDR*;
