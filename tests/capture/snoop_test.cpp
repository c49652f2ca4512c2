/*
 * Runs the capture components on pcap files, either written by the tests or recorded, and checks
 * what they deliver. FileCapture sets a TSnoopTCPData to deliver every TCP payload to a handler
 * that records payloads and thread ids under a mutex. RunFile then opens a file and processes the
 * main thread's events until OnCaptureEnded fires. The tests cover delivery order and thread,
 * opening twice, handler exceptions, read errors, the HTTP-start kernel filter, open failures and
 * link types. The last two tests use TSnoop's whole-frame callback and its device list.
 */
#include "capture/http_start_filter.h"
#include "capture/snoop.h"
#include "support/capture_files.h"
#include "support/segments.h"
#include "support/temp_places.h"
#include "support/trace_listener.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QThread>
#include <gtest/gtest.h>
#include <mutex>
#include <stdexcept>

namespace {
const QString Recorded = QStringLiteral(CORVELA_TEST_FIXTURES "/curl_wget_nginx.pcap");

// A TCP-payload capture component reading a file, recording what it delivers.
class FileCapture : public testing::Test {
protected:
    FileCapture() {
        Snoop.Filter.clear(); // every frame: what the component delivers, whatever a filter keeps
        Snoop.OnCaptureTCPData = [this](QObject*, PPCAP_PKTHDR, PETH_HDR, PIP_HDR, PTCP_HDR,
                                        const char* Data, int32_t Length) {
            // Without thread safety this runs on the capture thread.
            const std::lock_guard Lock(Guard);
            Payloads.append(QByteArray(Data, Length));
            Threads.append(QThread::currentThreadId());
            // Only the first payload throws, so the payload count shows whether deliveries
            // continue after a failure.
            if (Throw && Payloads.size() == 1)
                throw std::runtime_error("handler failed");
        };
        Snoop.OnCaptureEnded = [this] { Ended = true; };
    }
    // Opens the file and serves the main thread until the capture ends.
    bool RunFile(const QString& File) {
        Snoop.CaptureFile = File;
        // A failed Open returns false at once, without waiting.
        if (!Snoop.Open(true))
            return false;
        QElapsedTimer Clock;
        Clock.start();
        // Deliveries on the owner thread need events processed here. The loop stops at the end
        // signal or after 10000 ms.
        while (!Ended && Clock.elapsed() < 10000)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return Ended;
    }

    TTempPlaces Temp;
    TSnoopTCPData Snoop;
    // Guards Payloads and Threads, which the handler may fill from the capture thread.
    std::mutex Guard;
    QList<QByteArray> Payloads;
    QList<Qt::HANDLE> Threads;
    bool Ended = false;
    // Makes the handler throw on its first payload.
    bool Throw = false;
};

TEST_F(FileCapture, delivers_every_payload_in_order_on_the_owner_thread) {
    const QList<QByteArray> Frames = {
        MakeFrame(DesktopAddr, ServerAddr, 40000, 80, "GET /a.flv HTTP/1.1\r\n\r\n"),
        MakeFrame(ServerAddr, DesktopAddr, 80, 40000, QByteArray()), // a pure ACK
        MakeFrame(ServerAddr, DesktopAddr, 80, 40000, "HTTP/1.1 200 OK\r\n\r\n"),
        MakeFrame(ServerAddr, DesktopAddr, 80, 40000, "x"),
    };
    const QString File = Temp.Path(QStringLiteral("small.pcap"));
    ASSERT_TRUE(WriteCaptureFile(File, Frames));
    ASSERT_TRUE(RunFile(File));
    // The pure ACK has no payload and is not delivered, which leaves three payloads.
    EXPECT_EQ(Payloads,
              (QList<QByteArray>{"GET /a.flv HTTP/1.1\r\n\r\n", "HTTP/1.1 200 OK\r\n\r\n", "x"}));
    for (Qt::HANDLE Thread : Threads)
        EXPECT_EQ(Thread, QThread::currentThreadId());
    EXPECT_TRUE(Snoop.Active()) << "the end of the file leaves the component open";
    EXPECT_TRUE(Snoop.Close());
    // A second Close finds nothing open and returns false.
    EXPECT_FALSE(Snoop.Close());
    EXPECT_FALSE(Snoop.Active());
}

TEST_F(FileCapture, a_recorded_capture_arrives_whole_in_batches) {
    ASSERT_TRUE(RunFile(Recorded));
    EXPECT_GT(Payloads.size(), 100);
    int Requests = 0;
    for (const QByteArray& Payload : Payloads)
        Requests += Payload.startsWith("GET ");
    // The recorded capture holds nine payloads that start with GET.
    EXPECT_EQ(Requests, 9);
}

TEST_F(FileCapture, without_thread_safety_the_capture_thread_delivers) {
    Snoop.ThreadSafe = false;
    ASSERT_TRUE(RunFile(Recorded));
    // The lock keeps the capture thread from appending while the thread ids are checked.
    const std::lock_guard Lock(Guard);
    ASSERT_FALSE(Threads.isEmpty());
    for (Qt::HANDLE Thread : Threads)
        EXPECT_NE(Thread, QThread::currentThreadId());
}

TEST_F(FileCapture, open_twice_fails_and_leaves_the_capture_alone) {
    TTraceListener Listener;
    Snoop.CaptureFile = Recorded;
    ASSERT_TRUE(Snoop.Open(true));
    EXPECT_FALSE(Snoop.Open(true));
    EXPECT_EQ(Snoop.LastError(), "Snoop Error: Already open");
    const auto Lines = Listener.Receive(300);
    ASSERT_FALSE(Lines.isEmpty());
    // The first nine characters of each trace line are skipped before comparing.
    EXPECT_EQ(Lines[0].mid(9), "[Snoop] TCustomSnoop.Open (Snoop Error: Already open)");
    EXPECT_TRUE(Snoop.Active());
}

TEST_F(FileCapture, a_failing_handler_stops_the_deliveries_until_reopened) {
    Throw = true;
    TTraceListener Listener;
    ASSERT_TRUE(RunFile(Recorded));
    EXPECT_EQ(Payloads.size(), 1);
    EXPECT_TRUE(Snoop.Active());
    const auto Lines = Listener.Receive(300);
    // Three trace lines arrive, and the second one carries the exception's text.
    ASSERT_EQ(Lines.size(), 3);
    EXPECT_EQ(Lines[1].mid(9),
              "[VDThread] TVDThread.Execute Exception occured (TSnoopThread) handler failed");
    EXPECT_TRUE(Snoop.Close());
    Throw = false;
    // Ended and Payloads are reset, since RunFile waits on Ended and the count starts again.
    Ended = false;
    Payloads.clear();
    // After Close and a new Open, deliveries run through the whole file again.
    ASSERT_TRUE(RunFile(Recorded));
    EXPECT_GT(Payloads.size(), 100);
}

TEST_F(FileCapture, a_read_error_ends_the_loop_and_keeps_the_component_open) {
    const QString File = Temp.Path(QStringLiteral("cut.pcap"));
    ASSERT_TRUE(
        WriteCaptureFile(File, {MakeFrame(DesktopAddr, ServerAddr, 1, 2, "first"),
                                MakeFrame(DesktopAddr, ServerAddr, 1, 2, QByteArray(500, 'b'))}));
    QFile Cut(File);
    // Cutting 100 bytes leaves the second record, with its 500 payload bytes, incomplete while the
    // first stays whole.
    ASSERT_TRUE(Cut.resize(Cut.size() - 100)); // the last record is incomplete
    TTraceListener Listener;
    ASSERT_TRUE(RunFile(File));
    EXPECT_EQ(Payloads, QList<QByteArray>{"first"});
    EXPECT_TRUE(Snoop.LastError().startsWith("Snoop Error: pcap_next_ex return -1 (truncated"))
        << Snoop.LastError().toStdString() << ": the library's reason is kept";
    // The read error ends the loop, but the component stays open until Close.
    EXPECT_TRUE(Snoop.Active());
    const auto Lines = Listener.Receive(300);
    ASSERT_EQ(Lines.size(), 1);
    EXPECT_TRUE(Lines[0].mid(9).startsWith("[Snoop] TSnoopThread.Run pcap_next_ex return -1 "
                                           "(Snoop Error: pcap_next_ex return -1 (truncated"));
    EXPECT_TRUE(Snoop.Close());
}

// The detection looks only at payloads that begin with "GET" or "HTTP": the kernel filter passes
// exactly those, untagged, behind one or two VLAN tags and over IPv6, and keeps the rest out.
TEST_F(FileCapture, the_http_start_filter_passes_exactly_the_segments_the_detection_reads) {
    const QByteArray Own6 = V6Bytes("2001:db8::2"), Server6 = V6Bytes("2001:db8:1::5");
    const QByteArray HopByHop = QByteArray("\x06\x00", 2) + QByteArray(6, '\0');
    QList<QByteArray> Frames;
    for (const QByteArray& Payload :
         {QByteArray("GET /a.mp4 HTTP/1.1\r\n"), QByteArray("HTTP/1.1 200 OK\r\n"),
          QByteArray("GET"), QByteArray("HTTP"), QByteArray("GE"), QByteArray("body bytes"),
          QByteArray("xGET /"), QByteArray("POST / HTTP/1.1"), QByteArray("HTTx")}) {
        const QByteArray V4 = MakeFrame(DesktopAddr, ServerAddr, 40000, 80, Payload);
        const QByteArray V6 = MakeFrame6(Own6, Server6, 40000, 80, Payload);
        // Each payload is sent in five forms: plain IPv4, one and two VLAN tags, IPv6, and tagged
        // IPv6.
        Frames += {V4, WithVlanTags(V4, {0x8100}), WithVlanTags(V4, {0x88A8, 0x8100}), V6,
                   WithVlanTags(V6, {0x8100})};
    }
    // One more IPv6 frame carries an extension header before TCP.
    Frames.append(MakeFrame6(Own6, Server6, 40000, 80, "GET /ext", HopByHop, 0));
    const QString File = Temp.Path(QStringLiteral("starts.pcap"));
    ASSERT_TRUE(WriteCaptureFile(File, Frames));
    ASSERT_TRUE(RunFile(File));
    QList<QByteArray> Starts;
    for (const QByteArray& Payload : std::as_const(Payloads))
        if (Payload.startsWith("GET") || Payload.startsWith("HTTP"))
            Starts.append(Payload);
    // The four starts (GET /a.mp4, HTTP/1.1 200, GET and HTTP) in five forms each give 20, and GET
    // /ext adds one for 21. GE, body bytes, xGET /, POST and HTTx are not starts.
    ASSERT_EQ(Starts.size(), 4 * 5 + 1);
    Snoop.Close();

    TSnoopTCPData Filtered;
    // A new TSnoopTCPData starts out with the HTTP-start filter in its VLAN-aware form.
    EXPECT_EQ(Filtered.Filter, HttpStartFilter(true)) << "the detection's capture filters";
    QList<QByteArray> Passed;
    Filtered.OnCaptureTCPData = [&](QObject*, PPCAP_PKTHDR, PETH_HDR, PIP_HDR, PTCP_HDR,
                                    const char* Data,
                                    int32_t Length) { Passed.append(QByteArray(Data, Length)); };
    bool FilteredEnded = false;
    Filtered.OnCaptureEnded = [&] { FilteredEnded = true; };
    Filtered.CaptureFile = File;
    ASSERT_TRUE(Filtered.Open(true)) << Filtered.LastError().toStdString();
    EXPECT_EQ(Filtered.InstalledFilter(), HttpStartFilter(true));
    QElapsedTimer Clock;
    Clock.start();
    while (!FilteredEnded && Clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Equality with Starts requires every start, in order, and nothing else.
    EXPECT_EQ(Passed, Starts);

    // Raw IP carries no VLAN tags: the form without them takes.
    const QString Raw = Temp.Path(QStringLiteral("raw.pcap"));
    // The first frame without its 14 Ethernet bytes is plain IPv4 under DLT_RAW.
    ASSERT_TRUE(WriteCaptureFile(Raw, {Frames[0].mid(14)}, DLT_RAW));
    Filtered.Close();
    Filtered.CaptureFile = Raw;
    ASSERT_TRUE(Filtered.Open(true)) << Filtered.LastError().toStdString();
    EXPECT_EQ(Filtered.InstalledFilter(), HttpStartFilter(false));
    // A non-empty FilterRefusal goes together with the fall back to the form without tags.
    EXPECT_FALSE(Filtered.FilterRefusal().isEmpty());
}

TEST_F(FileCapture, open_failures_leave_it_closed_with_the_reason) {
    TTraceListener Listener;
    Snoop.CaptureFile = Temp.Path(QStringLiteral("missing.pcap"));
    EXPECT_FALSE(Snoop.Open(true));
    EXPECT_FALSE(Snoop.Active());
    // The error names the file that could not be opened.
    EXPECT_TRUE(Snoop.LastError().contains("missing.pcap")) << Snoop.LastError().toStdString();
    auto Lines = Listener.Receive(300);
    ASSERT_EQ(Lines.size(), 1);
    EXPECT_TRUE(Lines[0].mid(9).startsWith("[Snoop] TCustomSnoop.DoOpen pcap_open return nil ("));

    Snoop.CaptureFile = Recorded;
    Snoop.Filter = QStringLiteral("tcp and nonsense");
    // With FallbackFilters emptied, the unparseable filter alone decides, and Open fails.
    Snoop.FallbackFilters.clear();
    EXPECT_FALSE(Snoop.Open(true));
    EXPECT_FALSE(Snoop.Active());
    EXPECT_FALSE(Snoop.LastError().isEmpty());
    Lines = Listener.Receive(300);
    ASSERT_EQ(Lines.size(), 1);
    EXPECT_TRUE(
        Lines[0].mid(9).startsWith("[Snoop] TCustomSnoop.ProcessFilter pcap_compile return -1 ("));
}

// The same segment as each common link type carries it (VPN interfaces give raw IP, the "any"
// device Linux cooked frames); other link types are refused with their name.
TEST_F(FileCapture, every_common_link_type_reaches_the_payload_and_others_are_refused) {
    const QByteArray Ip = MakeFrame(DesktopAddr, ServerAddr, 40000, 80, "GET /a.flv").mid(14);
    // The same IPv4 packet sits behind each link header. DLT_RAW has none and DLT_LINUX_SLL 16
    // bytes ending in EtherType 0x0800. DLT_LINUX_SLL2 has 20 bytes starting with that EtherType.
    // DLT_NULL and DLT_LOOP have a 4-byte family field, little-endian for the first and big-endian
    // for the second.
    const QList<QPair<int, QByteArray>> Frames = {
        {DLT_RAW, Ip},
        {DLT_LINUX_SLL, QByteArray(14, '\0') + QByteArray("\x08\x00", 2) + Ip},
        {DLT_LINUX_SLL2, QByteArray("\x08\x00", 2) + QByteArray(18, '\0') + Ip},
        {DLT_NULL, QByteArray("\x02\x00\x00\x00", 4) + Ip},
        {DLT_LOOP, QByteArray("\x00\x00\x00\x02", 4) + Ip},
    };
    for (const auto& [LinkType, Frame] : Frames) {
        const QString File = Temp.Path(QStringLiteral("link%1.pcap").arg(LinkType));
        ASSERT_TRUE(WriteCaptureFile(File, {Frame}, LinkType));
        // Payloads and Ended are reset for each file, since RunFile waits on Ended.
        Payloads.clear();
        Ended = false;
        ASSERT_TRUE(RunFile(File)) << LinkType << ": " << Snoop.LastError().toStdString();
        EXPECT_EQ(Payloads, QList<QByteArray>{"GET /a.flv"}) << LinkType;
        EXPECT_TRUE(Snoop.LastError().isEmpty()) << "a clean end of the file";
        Snoop.Close();
    }
    const QString Radio = Temp.Path(QStringLiteral("radio.pcap"));
    // The frame's content does not matter here: Open fails on the link type itself.
    ASSERT_TRUE(WriteCaptureFile(Radio, {QByteArray(60, '\0')}, DLT_IEEE802_11_RADIO));
    Snoop.CaptureFile = Radio;
    EXPECT_FALSE(Snoop.Open(true));
    EXPECT_FALSE(Snoop.Active());
    EXPECT_TRUE(Snoop.LastError().contains("IEEE802_11_RADIO")) << Snoop.LastError().toStdString();
}

TEST(RawFrames, every_frame_that_passes_the_filter_is_reported) {
    TTempPlaces Temp;
    const QString File = Temp.Path(QStringLiteral("mixed.pcap"));
    QByteArray Udp = MakeFrame(DesktopAddr, ServerAddr, 1, 2, "udp");
    Udp[14 + 9] = 17;
    ASSERT_TRUE(WriteCaptureFile(File, {MakeFrame(DesktopAddr, ServerAddr, 1, 2, QByteArray()), Udp,
                                        MakeFrame(DesktopAddr, ServerAddr, 1, 2, "d")}));
    TSnoop Snoop;
    Snoop.CaptureFile = File;
    Snoop.Filter = QStringLiteral("tcp");
    QList<uint32_t> Lengths;
    bool Ended = false;
    // OnCapture reports whole frames, so the captured lengths show which frames passed the filter.
    Snoop.OnCapture = [&](QObject*, PPCAP_PKTHDR Header, PETH_HDR) {
        Lengths.append(Header->caplen);
    };
    Snoop.OnCaptureEnded = [&] { Ended = true; };
    ASSERT_TRUE(Snoop.Open(true));
    QElapsedTimer Clock;
    Clock.start();
    while (!Ended && Clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // The pure ACK is 54 header bytes and the one-byte segment is 55.
    EXPECT_EQ(Lengths, (QList<uint32_t>{54, 55})) << "the UDP datagram is filtered out";
}

TEST(AdapterSelection, follows_the_device_list) {
    TSnoop Snoop;
    const int Count = int(Snoop.AdapterNames().size());
    // Names and descriptions come from the same device list, so their counts are equal.
    EXPECT_EQ(Snoop.AdapterDescriptions().size(), Count);
    EXPECT_EQ(Snoop.AdapterIndex(), -1);
    if (Count > 0) {
        Snoop.SetAdapterIndex(0);
        EXPECT_EQ(Snoop.AdapterName(), Snoop.AdapterNames()[0]);
        EXPECT_EQ(Snoop.AdapterDescription(), Snoop.AdapterDescriptions()[0]);
    }
    // An index past the list resets the selection to -1 and leaves an empty name.
    Snoop.SetAdapterIndex(Count + 5);
    EXPECT_EQ(Snoop.AdapterIndex(), -1);
    EXPECT_TRUE(Snoop.AdapterName().isEmpty());
    TTraceListener Listener;
    // With no adapter selected, Open fails on the empty adapter name.
    EXPECT_FALSE(Snoop.Open(true));
    EXPECT_EQ(Snoop.LastError(), "Snoop Error: Invalid AdapterName");
    const auto Lines = Listener.Receive(300);
    ASSERT_EQ(Lines.size(), 1);
    EXPECT_EQ(Lines[0].mid(9), "[Snoop] TCustomSnoop.Open (Snoop Error: Invalid AdapterName)");
    EXPECT_FALSE(Snoop.Close()) << "nothing was open";
}
} // namespace
