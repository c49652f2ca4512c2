// Live capture of real clients against nginx, inside network namespaces the tests make.
#include "capture/adapter_search.h"
#include "capture/local_ip.h"
#include "capture/snoop.h"
#include "support/capture_files.h"
#include "support/detection_rig.h"
#include "support/engine_run.h"
#include "support/netns_lab.h"
#include "support/segments.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>
#include <gtest/gtest.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
// The format definitions the detection rig loads.
const QString Formats = QStringLiteral(CORVELA_BIN_DIR "/formats.ini");
// The command-line reader, run on tcpdump's capture to compare its detections with the live ones.
const QString Cli = QStringLiteral(CORVELA_BIN_DIR "/corvela-cli");

// The "Media detected" lines corvela-cli read finds in a capture.
QStringList ReadDetections(const QString& File, const QString& OwnIPs) {
    QProcess Read;
    // --own-ip tells the reader which addresses are the machine's, which decides the requests it
    // counts as its own.
    Read.start(Cli, {"read", File, "--own-ip", OwnIPs});
    // Waits at most 30 s; whatever stdout holds then is returned, split into non-empty lines.
    Read.waitForFinished(30000);
    return QString::fromLocal8Bit(Read.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
}

// A capture file with every frame of File behind the VLAN tags.
QString Tagged(const QString& File, const QList<uint16_t>& Tpids) {
    QList<QByteArray> Frames = ReadCaptureFrames(File);
    for (QByteArray& Frame : Frames)
        Frame = WithVlanTags(Frame, Tpids);
    // The tag count is part of the name, so one-tag and two-tag copies of the same capture sit
    // side by side. An empty path means the write failed.
    const QString Out = File + QStringLiteral(".tagged%1.pcap").arg(Tpids.size());
    return WriteCaptureFile(Out, Frames) ? Out : QString();
}

// Runs a client in a namespace while this thread keeps serving the capture's deliveries.
int RunClient(const QString& Ns, const QStringList& Command) {
    QProcess Client;
    // ip netns exec runs the command inside the namespace, while this process stays where it is.
    Client.start(QStringLiteral("ip"), QStringList{"netns", "exec", Ns} + Command);
    // Blocking in waitForFinished would hold back the capture's deliveries to this thread.
    // ServeUntil keeps processing them, with a limit of 30000, while the client runs.
    ServeUntil([&] { return Client.state() == QProcess::NotRunning; }, 30000);
    // A crashed client gives -1, so it never passes for a zero exit code.
    return Client.exitStatus() == QProcess::NormalExit ? Client.exitCode() : -1;
}

class LiveCapture : public testing::Test, public TDetectionRig {
protected:
    // The rig is built from the format definitions and supplies the Detector, Settings, Log, Shown
    // and LogTexts used by the tests.
    LiveCapture() : TDetectionRig(Formats) {}
    void SetUp() override {
        // Unavailable returns a reason when namespaces cannot be made here, and the test is
        // skipped with it. Lab is created only when they can.
        const QString Why = TNetnsLab::Unavailable();
        if (!Why.isEmpty())
            GTEST_SKIP() << Why.toStdString();
        Lab = std::make_unique<TNetnsLab>();
    }
    // Binds the detection to a capture of the device at Index.
    bool OpenCapture(TSnoopTCPData& Snoop, int Index) {
        Snoop.SetAdapterIndex(Index);
        Snoop.ReadTimeout = 50;
        Snoop.Flags = 0;
        // bind_front makes the detector's member function the delivery handler, with Detector as
        // its object, so every delivered payload goes straight to detection.
        Snoop.OnCaptureTCPData = std::bind_front(&TMediaDetector::TCPDataCaptureTCPData, &Detector);
        // On failure the callers print LastError.
        return Snoop.Open(true);
    }
    std::unique_ptr<TNetnsLab> Lab;
};

TEST_F(LiveCapture, curl_on_loopback_is_detected) {
    const QString Ns = Lab->AddNamespace(QStringLiteral("lo"));
    ASSERT_TRUE(WriteRandomFile(Lab->Path(QStringLiteral("www/media/clip.mp4")), 512000));
    ASSERT_TRUE(Lab->StartNginx(Ns, {QStringLiteral("127.0.0.1:80")}, Lab->Path("www")));
    // The capture is opened inside the namespace, so the device list, and the lo device looked up
    // in it, are that namespace's.
    TEnterNetns Inside(Ns);
    ASSERT_TRUE(Inside.Entered());
    TSnoopTCPData Snoop;
    const int Lo = int(Snoop.AdapterNames().indexOf(QStringLiteral("lo")));
    ASSERT_GE(Lo, 0);
    Detector.SetOwnIP(QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(OpenCapture(Snoop, Lo)) << Snoop.LastError().toStdString();
    EXPECT_EQ(RunClient(Ns, {"curl", "-s", "-o", "/dev/null", "http://127.0.0.1/media/clip.mp4"}),
              0);
    // The size in the line is the 512000 bytes written to clip.mp4.
    const QString Line =
        QStringLiteral("Media detected (512000 Bytes): http://127.0.0.1/media/clip.mp4");
    EXPECT_TRUE(ServeUntil([&] { return LogTexts().contains(Line); }))
        << LogTexts().join('\n').toStdString();
    EXPECT_TRUE(Snoop.Close());
    // One download gives exactly one detection.
    EXPECT_EQ(Shown.size(), 1);
}

TEST_F(LiveCapture, the_search_finds_the_desktop_veth_and_detection_runs_on_it) {
    const QString Server = Lab->AddNamespace(QStringLiteral("srv"));
    const QString Desk = Lab->AddNamespace(QStringLiteral("dsk"));
    // Link joins the two namespaces. Ends[0] is the server's end and Ends[1] the desktop's, each
    // with the address given beside its namespace.
    const QStringList Ends = Lab->Link(Server, QStringLiteral("198.51.100.1/24"), Desk,
                                       QStringLiteral("198.51.100.2/24"));
    // With the default route via the server, the route lookup in GetLocalIP has an answer inside
    // the desktop namespace.
    ASSERT_EQ(Lab->Run(Desk, {"ip", "route", "add", "default", "via", "198.51.100.1"}), 0);
    ASSERT_TRUE(WriteRandomFile(Lab->Path(QStringLiteral("www/v/song.mp3")), 450000));
    ASSERT_TRUE(Lab->StartNginx(Server, {QStringLiteral("198.51.100.1:8080")}, Lab->Path("www")));

    TEnterNetns Inside(Desk);
    ASSERT_TRUE(Inside.Entered());
    EXPECT_EQ(GetLocalIP(), "198.51.100.2") << "the host name gives loopback; the route decides";
    // -1 clears any stored choice, so the search has to find the adapter itself and store it.
    Settings.AdapterIndex = -1;
    const int Found = GetAdaptaterIndex(QStringLiteral("198.51.100.2"), Settings, Log);
    ASSERT_GE(Found, 0) << LogTexts().join('\n').toStdString();
    EXPECT_EQ(Settings.AdapterIndex, Found);
    TSnoopTCPData Snoop;
    EXPECT_EQ(Snoop.AdapterNames().value(Found), Ends[1]);
    // The search logs the adapter's description followed by the address it matched.
    EXPECT_EQ(LogTexts().last(), Snoop.AdapterDescriptions().value(Found) + " : 198.51.100.2");

    ASSERT_TRUE(OpenCapture(Snoop, Found)) << Snoop.LastError().toStdString();
    EXPECT_EQ(
        RunClient(Desk, {"curl", "-s", "-o", "/dev/null", "http://198.51.100.1:8080/v/song.mp3"}),
        0);
    EXPECT_EQ(RunClient(Desk, {"wget", "-q", "-O", "/dev/null",
                               "http://198.51.100.1:8080/v/song.mp3?again"}),
              0);
    // Both downloads must be detected before the capture closes; Shown keeps them in request
    // order.
    EXPECT_TRUE(ServeUntil([&] { return Shown.size() == 2; }));
    EXPECT_TRUE(Snoop.Close());
    ASSERT_EQ(Shown.size(), 2);
    EXPECT_EQ(Shown[0].Url, "http://198.51.100.1:8080/v/song.mp3");
    EXPECT_EQ(Shown[0].Size, 450000);
    EXPECT_EQ(Shown[1].Url, "http://198.51.100.1:8080/v/song.mp3?again");
}
// Real curl and wget over IPv6 and IPv4 on a dual-stack link: detected live with the URLs as
// browsers write them, and found again in tcpdump's capture of the link, also once every frame of
// it carries an 802.1Q tag or two tags (QinQ).
TEST_F(LiveCapture, ipv6_and_tagged_exchanges_give_the_same_detections_as_ipv4) {
    const QString Server = Lab->AddNamespace(QStringLiteral("srv"));
    const QString Desk = Lab->AddNamespace(QStringLiteral("dsk"));
    const QStringList Ends = Lab->Link(Server, QStringLiteral("198.51.100.1/24"), Desk,
                                       QStringLiteral("198.51.100.2/24"));
    // nodad skips duplicate address detection, so the IPv6 addresses work at once.
    ASSERT_EQ(Lab->Run(Server, {"ip", "addr", "add", "2001:db8::1/64", "dev", Ends[0], "nodad"}),
              0);
    ASSERT_EQ(Lab->Run(Desk, {"ip", "addr", "add", "2001:db8::2/64", "dev", Ends[1], "nodad"}), 0);
    ASSERT_TRUE(WriteRandomFile(Lab->Path(QStringLiteral("www/v/a.mp4")), 500000));
    ASSERT_TRUE(WriteRandomFile(Lab->Path(QStringLiteral("www/v/b.mp3")), 450000));
    ASSERT_TRUE(Lab->StartNginx(Server, {"198.51.100.1:80", "[2001:db8::1]:80"}, Lab->Path("www")));
    const QString Dump = Lab->Path(QStringLiteral("desk.pcap"));
    QProcess Tcpdump;
    Tcpdump.setProcessChannelMode(QProcess::MergedChannels);
    // -s 0 keeps whole frames, -U writes each packet as it arrives, and the tcp filter keeps only
    // TCP. The file is the desktop end's view of the same exchanges the live capture sees.
    Tcpdump.start(QStringLiteral("ip"), {"netns", "exec", Desk, "tcpdump", "-i", Ends[1], "-s", "0",
                                         "-U", "-w", Dump, "tcp"});
    QByteArray Said;
    // tcpdump says it is listening once its capture runs. Waiting for that keeps the first request
    // from being sent before the dump has started.
    ASSERT_TRUE(ServeUntil([&] { return (Said += Tcpdump.readAll()).contains("listening"); }));

    TEnterNetns Inside(Desk);
    ASSERT_TRUE(Inside.Entered());
    TSnoopTCPData Snoop;
    // The IPv6 address is declared as the machine's, so the IPv6 requests count as its own.
    Detector.SetOwnIPv6({QStringLiteral("2001:db8::2")});
    ASSERT_TRUE(OpenCapture(Snoop, int(Snoop.AdapterNames().indexOf(Ends[1]))))
        << Snoop.LastError().toStdString();
    EXPECT_EQ(
        RunClient(Desk, {"curl", "-s", "-g", "-o", "/dev/null", "http://[2001:db8::1]/v/a.mp4"}),
        0);
    EXPECT_EQ(RunClient(Desk, {"wget", "-q", "-O", "/dev/null", "http://[2001:db8::1]/v/b.mp3"}),
              0);
    EXPECT_EQ(RunClient(Desk, {"curl", "-s", "-o", "/dev/null", "http://198.51.100.1/v/a.mp4"}), 0);
    EXPECT_EQ(RunClient(Desk, {"wget", "-q", "-O", "/dev/null", "http://198.51.100.1/v/b.mp3"}), 0);
    EXPECT_TRUE(ServeUntil([&] { return Shown.size() == 4; }))
        << LogTexts().join('\n').toStdString();
    // The live capture is closed and tcpdump stopped before the dump file is read.
    Snoop.Close();
    Tcpdump.terminate();
    Tcpdump.waitForFinished(5000);
    const QStringList Expected{"Media detected (500000 Bytes): http://[2001:db8::1]/v/a.mp4",
                               "Media detected (450000 Bytes): http://[2001:db8::1]/v/b.mp3",
                               "Media detected (500000 Bytes): http://198.51.100.1/v/a.mp4",
                               "Media detected (450000 Bytes): http://198.51.100.1/v/b.mp3"};
    QStringList Live;
    // Only the detection lines are compared, since the log holds other lines too.
    for (const QString& Line : LogTexts())
        if (Line.startsWith(QStringLiteral("Media detected")))
            Live.append(Line);
    EXPECT_EQ(Live, Expected);

    const QString Own = QStringLiteral("198.51.100.2,2001:db8::2");
    EXPECT_EQ(ReadDetections(Dump, Own), Expected) << "tcpdump's capture";
    EXPECT_EQ(ReadDetections(Tagged(Dump, {0x8100}), Own), Expected) << "802.1Q";
    EXPECT_EQ(ReadDetections(Tagged(Dump, {0x88A8, 0x8100}), Own), Expected) << "QinQ";
    // Given only the IPv4 address, the reader keeps just the last two detections, the IPv4 ones.
    EXPECT_EQ(ReadDetections(Dump, QStringLiteral("198.51.100.2")), Expected.mid(2))
        << "without its IPv6 address the machine's IPv6 requests are not its own";
}

// Tagged frames on the wire: sent from the server's end of the link with a raw packet socket, the
// capture at the desktop's end receives them with their tags (the kernel hands the outer tag
// over beside the frame) and detects each exchange.
TEST_F(LiveCapture, vlan_tagged_frames_on_the_link_are_detected) {
    const QString Server = Lab->AddNamespace(QStringLiteral("srv"));
    const QString Desk = Lab->AddNamespace(QStringLiteral("dsk"));
    const QStringList Ends = Lab->Link(Server, QStringLiteral("198.51.100.1/24"), Desk,
                                       QStringLiteral("198.51.100.2/24"));
    {
        TEnterNetns Inside(Desk);
        ASSERT_TRUE(Inside.Entered());
        TSnoopTCPData Here; // the device list of the desktop's namespace
        Detector.SetOwnIPv6({QStringLiteral("2001:db8::2")});
        ASSERT_TRUE(OpenCapture(Here, int(Here.AdapterNames().indexOf(Ends[1]))))
            << Here.LastError().toStdString();
        const QByteArray Own6 = V6Bytes("2001:db8::2"), Server6 = V6Bytes("2001:db8::1");
        QList<QByteArray> Frames;
        // Each exchange gets its own client port, so no two exchanges share a connection.
        int Port = 41000;
        // The outer loop runs over the tag sets and the inner one over IPv4 then IPv6, which fixes
        // the order of the four expected URLs.
        for (const QList<uint16_t>& Tags : {QList<uint16_t>{0x8100}, {0x88A8, 0x8100}}) {
            for (const bool V6 : {false, true}) {
                const QByteArray Path = QByteArray("/t/") + (V6 ? "six" : "four") + '-' +
                                        QByteArray::number(Tags.size()) + ".mp4";
                const QByteArray Host = V6 ? "[2001:db8::1]" : "198.51.100.1";
                const QByteArray Get = "GET " + Path + " HTTP/1.1\r\nHost: " + Host + "\r\n\r\n";
                const QByteArray Ok =
                    "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: 900000\r\n\r\n";
                const QByteArray Request = V6 ? MakeFrame6(Own6, Server6, Port, 80, Get)
                                              : MakeFrame(DesktopAddr, 0xC6336401, Port, 80, Get);
                const QByteArray Response = V6 ? MakeFrame6(Server6, Own6, 80, Port, Ok)
                                               : MakeFrame(0xC6336401, DesktopAddr, 80, Port, Ok);
                // Each request frame is followed by its response, both behind the same tags.
                Frames += {WithVlanTags(Request, Tags), WithVlanTags(Response, Tags)};
                ++Port;
            }
        }
        {
            // Sending happens from the server's namespace, so the frames enter the link at the
            // server's end and arrive at the desktop's end, where Here is capturing.
            TEnterNetns AtServer(Server);
            ASSERT_TRUE(AtServer.Entered());
            // A packet socket with protocol 0 receives nothing, so this socket only sends the
            // prepared frames as they are.
            const int Raw = socket(AF_PACKET, SOCK_RAW, 0);
            ASSERT_GE(Raw, 0);
            sockaddr_ll To{};
            To.sll_family = AF_PACKET;
            // The frames go out through the server's end of the veth pair; sll_halen is the length
            // of an Ethernet address.
            To.sll_ifindex = int(if_nametoindex(Ends[0].toLatin1().constData()));
            To.sll_halen = 6;
            for (QByteArray Frame : Frames) {
                Frame.replace(0, 6, QByteArray(6, char(0xFF))); // to everyone on the link
                EXPECT_EQ(sendto(Raw, Frame.constData(), size_t(Frame.size()), 0,
                                 reinterpret_cast<const sockaddr*>(&To), sizeof To),
                          Frame.size());
            }
            close(Raw);
        }
        EXPECT_TRUE(ServeUntil([&] { return Shown.size() == 4; }))
            << LogTexts().join('\n').toStdString();
        // Here is closed only after all four detections have arrived.
        Here.Close();
    }
    QStringList Urls;
    for (const TMedia& Media : Shown)
        Urls.append(Media.Url);
    // The URLs must come in the order the frames were sent in.
    EXPECT_EQ(Urls, (QStringList{
                        "http://198.51.100.1/t/four-1.mp4", "http://[2001:db8::1]/t/six-1.mp4",
                        "http://198.51.100.1/t/four-2.mp4", "http://[2001:db8::1]/t/six-2.mp4"}));
}
} // namespace
