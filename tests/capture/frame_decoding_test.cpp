/*
 * Checks how the frame decoding functions find an Ethernet frame's IP header, TCP header and TCP
 * payload, and how ip_text converts dotted IPv4 text. Decode chains the three decoding calls the
 * way a capture handler would. Each test therefore states only a frame, an optional captured
 * length, and the payload or refusal it expects. The frames come from the segment builders, which
 * put 14 Ethernet, 20 IPv4 and 20 TCP header bytes before the payload.
 */
#include "capture/frame_decoding.h"
#include "common/ip_text.h"
#include "support/segments.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

namespace {
struct TDecoded {
    bool Ok = false;
    QByteArray Payload;
};

// Captured stands for the captured length handed to the decoders. The default -1 uses the whole
// frame; a smaller value mimics a snap length shorter than the frame.
TDecoded Decode(const QByteArray& Frame, qsizetype Captured = -1) {
    const uint32_t Len = uint32_t(Captured < 0 ? Frame.size() : Captured);
    PIP_HDR IP = nullptr;
    PTCP_HDR TCP = nullptr;
    const char* Data = nullptr;
    int32_t Length = 0;
    TDecoded Result;
    // The && chain stops at the first refusal, so a later call never sees a null header. Payload
    // stays empty unless all three calls succeed.
    Result.Ok = GetIPHeader(EthOf(Frame), Len, &IP) && GetTCPHeader(EthOf(Frame), Len, IP, &TCP) &&
                GetTCPData(EthOf(Frame), Len, IP, TCP, &Data, &Length);
    if (Result.Ok)
        Result.Payload = QByteArray(Data, Length);
    return Result;
}

TEST(FrameDecoding, reports_the_payload_up_to_the_ip_total_length) {
    QByteArray Frame = MakeFrame(DesktopAddr, ServerAddr, 40000, 80, "GET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(Decode(Frame).Payload, "GET / HTTP/1.1\r\n\r\n");
    EXPECT_EQ(Decode(Frame + QByteArray(20, '\0')).Payload, "GET / HTTP/1.1\r\n\r\n")
        << "Ethernet padding is not payload";
    EXPECT_EQ(Decode(MakeFrame(DesktopAddr, ServerAddr, 1, 2, "x")).Payload, "x");
    // A segment without payload is refused by the decoding; it is not reported as an empty
    // payload.
    EXPECT_FALSE(Decode(MakeFrame(DesktopAddr, ServerAddr, 1, 2, QByteArray())).Ok) << "pure ACK";
}

TEST(FrameDecoding, vlan_tags_and_ipv6_reach_the_same_payload_and_others_are_skipped) {
    const QByteArray Frame = MakeFrame(DesktopAddr, ServerAddr, 1, 2, "data");
    EXPECT_EQ(Decode(WithVlanTags(Frame, {0x8100})).Payload, "data") << "802.1Q";
    EXPECT_EQ(Decode(WithVlanTags(Frame, {0x88A8, 0x8100})).Payload, "data") << "QinQ";
    // Two stacked tags still decode and nine do not, so the walk over tags stops somewhere between
    // the two.
    EXPECT_FALSE(Decode(WithVlanTags(Frame, QList<uint16_t>(9, 0x8100))).Ok) << "tags past reason";
    QByteArray Arp = Frame;
    // Bytes 12 and 13 hold the EtherType; 0x0806 (ARP) carries no IP header.
    Arp[12] = char(0x08), Arp[13] = char(0x06);
    EXPECT_FALSE(Decode(Arp).Ok);
    QByteArray Udp = Frame;
    // Offset 9 of the IPv4 header is the protocol field. Setting it to 17 marks UDP, so the frame
    // is refused before any payload is reported.
    Udp[14 + 9] = 17;
    EXPECT_FALSE(Decode(Udp).Ok);

    const QByteArray Own = V6Bytes("2001:db8::2"), Server = V6Bytes("2001:db8:1::5");
    const QByteArray Plain6 = MakeFrame6(Own, Server, 1, 2, "data6");
    EXPECT_EQ(Decode(Plain6).Payload, "data6");
    EXPECT_EQ(Decode(Plain6 + QByteArray(6, '\0')).Payload, "data6") << "padding is not payload";
    EXPECT_EQ(Decode(WithVlanTags(Plain6, {0x8100})).Payload, "data6");
    PIP_HDR Ip = nullptr;
    ASSERT_TRUE(GetIPHeader(EthOf(Plain6), uint32_t(Plain6.size()), &Ip));
    EXPECT_EQ(SourceAddress(Ip).Text(), "2001:db8::2");
    EXPECT_EQ(DestAddress(Ip).UrlHost(), "[2001:db8:1::5]");
    // Hop-by-hop options (8 bytes) then a first fragment (next header TCP): TCP behind both.
    const QByteArray HopByHop = QByteArray("\x2c\x00", 2) + QByteArray(6, '\0');
    const QByteArray FirstFragment = QByteArray("\x06\x00\x00\x01", 4) + QByteArray(4, 'i');
    // The trailing 0, 44 and 59 are the IPv6 next-header numbers of hop-by-hop options, a fragment
    // header and no next header; each matches the extension bytes passed just before it.
    EXPECT_EQ(Decode(MakeFrame6(Own, Server, 1, 2, "deep", HopByHop + FirstFragment, 0)).Payload,
              "deep");
    const QByteArray LaterFragment = QByteArray("\x06\x00\x00\x09", 4) + QByteArray(4, 'i');
    EXPECT_FALSE(Decode(MakeFrame6(Own, Server, 1, 2, "GET /", LaterFragment, 44)).Ok)
        << "a later fragment holds no TCP header";
    EXPECT_FALSE(Decode(MakeFrame6(Own, Server, 1, 2, "x", QByteArray(8, '\0'), 59)).Ok)
        << "no next header";
}

TEST(FrameDecoding, never_reaches_past_the_captured_bytes) {
    const QByteArray Payload(1000, 'p');
    QByteArray Frame = MakeFrame(DesktopAddr, ServerAddr, 1, 2, Payload);
    // Captured 154 = 54 header bytes + 100, so only the first 100 of the 1000 payload bytes are
    // reported.
    EXPECT_EQ(Decode(Frame, 54 + 100).Payload, QByteArray(100, 'p')) << "shortened to the snap";
    // Exactly the headers were captured, which leaves zero payload bytes and so counts as no data.
    EXPECT_FALSE(Decode(Frame, 54).Ok);
    EXPECT_FALSE(Decode(Frame, 40).Ok) << "TCP header cut";
    EXPECT_FALSE(Decode(Frame, 20).Ok) << "IP header cut";
    QByteArray HugeOffset = Frame;
    HugeOffset[14 + 20 + 12] = char(0xF0); // 60-byte TCP header announced
    // With a 60-byte TCP header the headers end at 14 + 20 + 60 = 94, past the 84 captured bytes,
    // so the decoder refuses instead of reading beyond them.
    EXPECT_EQ(Decode(HugeOffset, 54 + 30).Ok, false);
    // Uncut, the 40 extra header bytes come out of the payload: 1000 - 40 = 960.
    EXPECT_EQ(Decode(HugeOffset).Payload.size(), 1000 - 40);
}

TEST(FrameDecoding, the_ipv4_header_length_places_tcp_and_bad_lengths_are_refused) {
    // IHL 6: four bytes of options, then TCP.
    QByteArray Frame = MakeFrame(DesktopAddr, ServerAddr, 1, 2, "GET /a");
    Frame.insert(14 + 20, QByteArray("\x01\x01\x01\x00", 4));
    Frame[14] = 0x46;
    // Byte 3 is the low byte of the total length. The 20 + 20 + 6 = 46 bytes become 50 to cover
    // the inserted options.
    Frame[14 + 3] = char(Frame[14 + 3] + 4);
    EXPECT_EQ(Decode(Frame).Payload, "GET /a");
    QByteArray Short = MakeFrame(DesktopAddr, ServerAddr, 1, 2, "GET /a");
    // IHL 4 announces a 16-byte header.
    Short[14] = 0x44;
    EXPECT_FALSE(Decode(Short).Ok) << "an IPv4 header below 20 bytes";
    QByteArray Later = MakeFrame(DesktopAddr, ServerAddr, 1, 2, "GET /a");
    Later[14 + 7] = 0x10; // fragment offset 16 (128 bytes)
    EXPECT_FALSE(Decode(Later).Ok) << "a later fragment holds no TCP header";
    QByteArray TcpShort = MakeFrame(DesktopAddr, ServerAddr, 1, 2, "GET /a");
    // Data offset 4 announces a 16-byte TCP header.
    TcpShort[14 + 20 + 12] = 0x40;
    EXPECT_FALSE(Decode(TcpShort).Ok) << "a TCP header below 20 bytes";
}

TEST(IpText, dotted_text_both_ways) {
    EXPECT_EQ(IPToStr(0xC0A80001), "192.168.0.1");
    EXPECT_EQ(IPToStr(0), "0.0.0.0");
    EXPECT_EQ(StrToIP(QStringLiteral("198.51.100.2")), DesktopAddr);
    // Unparseable text yields the all-ones value, which prints as the broadcast address.
    EXPECT_EQ(IPToStr(StrToIP(QStringLiteral("not an address"))), "255.255.255.255");
}
} // namespace
