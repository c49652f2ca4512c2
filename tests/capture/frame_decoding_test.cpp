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

TDecoded Decode(const QByteArray& Frame, qsizetype Captured = -1) {
    const uint32_t Len = uint32_t(Captured < 0 ? Frame.size() : Captured);
    PIP_HDR IP = nullptr;
    PTCP_HDR TCP = nullptr;
    const char* Data = nullptr;
    int32_t Length = 0;
    TDecoded Result;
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
    EXPECT_FALSE(Decode(MakeFrame(DesktopAddr, ServerAddr, 1, 2, QByteArray())).Ok) << "pure ACK";
}

TEST(FrameDecoding, skips_frames_that_are_not_ipv4_tcp) {
    QByteArray Frame = MakeFrame(DesktopAddr, ServerAddr, 1, 2, "data");
    QByteArray Ipv6 = Frame;
    Ipv6[12] = char(0x86);
    Ipv6[13] = char(0xDD);
    EXPECT_FALSE(Decode(Ipv6).Ok);
    QByteArray Vlan = Frame;
    Vlan[12] = char(0x81);
    Vlan[13] = char(0x00);
    EXPECT_FALSE(Decode(Vlan).Ok);
    QByteArray Udp = Frame;
    Udp[14 + 9] = 17;
    EXPECT_FALSE(Decode(Udp).Ok);
}

TEST(FrameDecoding, never_reaches_past_the_captured_bytes) {
    const QByteArray Payload(1000, 'p');
    QByteArray Frame = MakeFrame(DesktopAddr, ServerAddr, 1, 2, Payload);
    EXPECT_EQ(Decode(Frame, 54 + 100).Payload, QByteArray(100, 'p')) << "shortened to the snap";
    EXPECT_FALSE(Decode(Frame, 54).Ok);
    EXPECT_FALSE(Decode(Frame, 40).Ok) << "TCP header cut";
    EXPECT_FALSE(Decode(Frame, 20).Ok) << "IP header cut";
    QByteArray HugeOffset = Frame;
    HugeOffset[14 + 20 + 12] = char(0xF0); // 60-byte TCP header announced
    EXPECT_EQ(Decode(HugeOffset, 54 + 30).Ok, false);
    EXPECT_EQ(Decode(HugeOffset).Payload.size(), 1000 - 40);
}

TEST(FrameDecoding, ip_options_are_not_skipped_and_stay_inside_the_total_length) {
    // IHL 6: the decoder still looks for TCP at byte 20 of the IPv4 header.
    QByteArray Frame = MakeFrame(DesktopAddr, ServerAddr, 1, 2, QByteArray(40, 'z'));
    Frame[14] = 0x46;
    const TDecoded Decoded = Decode(Frame);
    ASSERT_TRUE(Decoded.Ok);
    EXPECT_EQ(Decoded.Payload.size(), 40);
}

TEST(IpText, dotted_text_both_ways) {
    EXPECT_EQ(IPToStr(0xC0A80001), "192.168.0.1");
    EXPECT_EQ(IPToStr(0), "0.0.0.0");
    EXPECT_EQ(StrToIP(QStringLiteral("198.51.100.2")), DesktopAddr);
    EXPECT_EQ(IPToStr(StrToIP(QStringLiteral("not an address"))), "255.255.255.255");
}
} // namespace
