// Live capture of real clients against nginx, inside network namespaces the tests make.
#include "capture/adapter_search.h"
#include "capture/local_ip.h"
#include "capture/snoop.h"
#include "support/detection_rig.h"
#include "support/engine_run.h"
#include "support/netns_lab.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {
const QString Formats = QStringLiteral(CORVELA_BIN_DIR "/formats.ini");

// Runs a client in a namespace while this thread keeps serving the capture's deliveries.
int RunClient(const QString& Ns, const QStringList& Command) {
    QProcess Client;
    Client.start(QStringLiteral("ip"), QStringList{"netns", "exec", Ns} + Command);
    ServeUntil([&] { return Client.state() == QProcess::NotRunning; }, 30000);
    return Client.exitStatus() == QProcess::NormalExit ? Client.exitCode() : -1;
}

class LiveCapture : public testing::Test, public TDetectionRig {
protected:
    LiveCapture() : TDetectionRig(Formats) {}
    void SetUp() override {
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
        Snoop.OnCaptureTCPData = std::bind_front(&TMediaDetector::TCPDataCaptureTCPData, &Detector);
        return Snoop.Open(true);
    }
    std::unique_ptr<TNetnsLab> Lab;
};

TEST_F(LiveCapture, curl_on_loopback_is_detected) {
    const QString Ns = Lab->AddNamespace(QStringLiteral("lo"));
    ASSERT_TRUE(WriteRandomFile(Lab->Path(QStringLiteral("www/media/clip.mp4")), 512000));
    ASSERT_TRUE(Lab->StartNginx(Ns, {QStringLiteral("127.0.0.1:80")}, Lab->Path("www")));
    TEnterNetns Inside(Ns);
    ASSERT_TRUE(Inside.Entered());
    TSnoopTCPData Snoop;
    const int Lo = int(Snoop.AdapterNames().indexOf(QStringLiteral("lo")));
    ASSERT_GE(Lo, 0);
    Detector.SetOwnIP(QStringLiteral("127.0.0.1"));
    ASSERT_TRUE(OpenCapture(Snoop, Lo)) << Snoop.LastError().toStdString();
    EXPECT_EQ(RunClient(Ns, {"curl", "-s", "-o", "/dev/null", "http://127.0.0.1/media/clip.mp4"}),
              0);
    const QString Line =
        QStringLiteral("Media detected (512000 Bytes): http://127.0.0.1/media/clip.mp4");
    EXPECT_TRUE(ServeUntil([&] { return LogTexts().contains(Line); }))
        << LogTexts().join('\n').toStdString();
    EXPECT_TRUE(Snoop.Close());
    EXPECT_EQ(Shown.size(), 1);
}

TEST_F(LiveCapture, the_search_finds_the_desktop_veth_and_detection_runs_on_it) {
    const QString Server = Lab->AddNamespace(QStringLiteral("srv"));
    const QString Desk = Lab->AddNamespace(QStringLiteral("dsk"));
    const QStringList Ends = Lab->Link(Server, QStringLiteral("198.51.100.1/24"), Desk,
                                       QStringLiteral("198.51.100.2/24"));
    ASSERT_EQ(Lab->Run(Desk, {"ip", "route", "add", "default", "via", "198.51.100.1"}), 0);
    ASSERT_TRUE(WriteRandomFile(Lab->Path(QStringLiteral("www/v/song.mp3")), 450000));
    ASSERT_TRUE(Lab->StartNginx(Server, {QStringLiteral("198.51.100.1:8080")}, Lab->Path("www")));

    TEnterNetns Inside(Desk);
    ASSERT_TRUE(Inside.Entered());
    EXPECT_EQ(GetLocalIP(), "198.51.100.2") << "the host name gives loopback; the route decides";
    Settings.AdapterIndex = -1;
    const int Found = GetAdaptaterIndex(QStringLiteral("198.51.100.2"), Settings, Log);
    ASSERT_GE(Found, 0) << LogTexts().join('\n').toStdString();
    EXPECT_EQ(Settings.AdapterIndex, Found);
    TSnoopTCPData Snoop;
    EXPECT_EQ(Snoop.AdapterNames().value(Found), Ends[1]);
    EXPECT_EQ(LogTexts().last(), Snoop.AdapterDescriptions().value(Found) + " : 198.51.100.2");

    ASSERT_TRUE(OpenCapture(Snoop, Found)) << Snoop.LastError().toStdString();
    EXPECT_EQ(
        RunClient(Desk, {"curl", "-s", "-o", "/dev/null", "http://198.51.100.1:8080/v/song.mp3"}),
        0);
    EXPECT_EQ(RunClient(Desk, {"wget", "-q", "-O", "/dev/null",
                               "http://198.51.100.1:8080/v/song.mp3?again"}),
              0);
    EXPECT_TRUE(ServeUntil([&] { return Shown.size() == 2; }));
    EXPECT_TRUE(Snoop.Close());
    ASSERT_EQ(Shown.size(), 2);
    EXPECT_EQ(Shown[0].Url, "http://198.51.100.1:8080/v/song.mp3");
    EXPECT_EQ(Shown[0].Size, 450000);
    EXPECT_EQ(Shown[1].Url, "http://198.51.100.1:8080/v/song.mp3?again");
}
} // namespace
