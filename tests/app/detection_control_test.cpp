#include "app/detection_control.h"
#include "capture/capture_helper.h"
#include "support/detection_rig.h"
#include "support/engine_run.h"
#include "support/netns_lab.h"

#include <QProcess>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <optional>
#include <sys/syscall.h>
#include <unistd.h>

namespace {
// Takes the right to capture (CAP_NET_RAW) from the calling thread while it lives, as a user's
// process lacks it; opening a device happens on the thread that asks.
class TWithoutCaptureRight {
public:
    TWithoutCaptureRight() {
        syscall(SYS_capget, &Header, Saved);
        __user_cap_data_struct Less[2] = {Saved[0], Saved[1]};
        Less[0].effective &= ~(1u << CAP_NET_RAW);
        Dropped = syscall(SYS_capset, &Header, Less) == 0;
    }
    ~TWithoutCaptureRight() { syscall(SYS_capset, &Header, Saved); }
    bool Dropped = false;

private:
    __user_cap_header_struct Header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct Saved[2] = {};
};

class DetectionControl : public testing::Test, public TDetectionRig {
protected:
    DetectionControl() : TDetectionRig(QStringLiteral(CORVELA_BIN_DIR "/formats.ini")) {
        Detector.DetectionActive = false;
        Control.OnDetectionState = [this](bool Active) { States.append(Active); };
    }
    // Fetches the web server's clip from the desktop namespace; whether it was detected.
    bool ClipDetected(const QString& Desk) {
        QProcess Curl;
        Curl.start(QStringLiteral("ip"), {"netns", "exec", Desk, "curl", "-s", "-o", "/dev/null",
                                          "http://198.51.100.1/v/clip.mp4"});
        const bool Detected = ServeUntil([&] {
            return LogTexts().contains(
                "Media detected (420000 Bytes): http://198.51.100.1/v/clip.mp4");
        });
        Curl.waitForFinished();
        return Detected;
    }
    TDetectionControl Control{Settings, Log, UI, Detector};
    QList<bool> States;
};

// nginx serving a 420 000-byte clip, and a desktop namespace linked to it.
struct TWebAndDesk {
    TWebAndDesk() {
        Lab.Link(Server, QStringLiteral("198.51.100.1/24"), Desk,
                 QStringLiteral("198.51.100.2/24"));
        Ready = WriteRandomFile(Lab.Path(QStringLiteral("www/v/clip.mp4")), 420000) &&
                Lab.StartNginx(Server, {QStringLiteral("198.51.100.1:80")}, Lab.Path("www"));
    }
    TNetnsLab Lab;
    const QString Server = Lab.AddNamespace(QStringLiteral("srv"));
    const QString Desk = Lab.AddNamespace(QStringLiteral("dsk"));
    bool Ready = false;
};

// The tests that run on this thread inside the desktop namespace of their own lab.
class DetectionControlInNamespace : public DetectionControl {
protected:
    void SetUp() override {
        const QString Why = TNetnsLab::Unavailable();
        if (!Why.isEmpty())
            GTEST_SKIP() << Why.toStdString();
        Net.emplace();
        ASSERT_TRUE(Net->Ready);
        Inside.emplace(Net->Desk);
        ASSERT_TRUE(Inside->Entered());
    }
    std::optional<TWebAndDesk> Net;
    std::optional<TEnterNetns> Inside; // left before the lab goes
};

TEST_F(DetectionControl, without_an_adapter_the_settings_come_up_on_the_network_page) {
    Detector.SetOwnIP(QStringLiteral("203.0.113.99"));
    Control.AdapterTable = [] { return QList<TAdapterInfo>{}; };
    Settings.AdapterIndex = -1;
    EXPECT_TRUE(Control.ConnectSniffer(true));
    const QStringList Lines = LogTexts();
    ASSERT_EQ(Lines.size(), Control.AdapterNames().size() + 1);
    for (qsizetype I = 0; I + 1 < Lines.size(); ++I)
        EXPECT_TRUE(Lines[I].endsWith(" : 0.0.0.0"));
    EXPECT_EQ(Lines.last(), "Adaptater not detected automatically");
    EXPECT_EQ(UI.SettingsPages, QList<int>{1});
    EXPECT_EQ(UI.Messages, QStringList{"Your Network adapter connected to Internet has not been "
                                       "detected automatically, please select it manually."});
    EXPECT_FALSE(Control.DetectionActive());
    EXPECT_EQ(States, QList<bool>{false}) << "the tray image shows detection stopped";
}

TEST_F(DetectionControl, a_stored_index_beyond_the_devices_is_an_exception_without_message) {
    Settings.AdapterIndex = int(Control.AdapterNames().size()) + 5;
    EXPECT_TRUE(Control.ConnectSniffer(true));
    EXPECT_EQ(LogTexts(), QStringList{"Exception: ConnectSniffer"});
    EXPECT_TRUE(UI.Messages.isEmpty());
    EXPECT_FALSE(Control.DetectionActive());
}

TEST_F(DetectionControl, stopping_hides_the_popup_and_says_so) {
    Detector.DetectionActive = true;
    EXPECT_TRUE(Control.ConnectSniffer(false));
    EXPECT_EQ(UI.MediaHidden, 1);
    EXPECT_FALSE(Control.DetectionActive());
    EXPECT_EQ(States, QList<bool>{false});
    EXPECT_EQ(LogTexts(), QStringList{"Status: De-connected"});
}

TEST_F(DetectionControlInNamespace, finds_the_adapter_starts_and_stops) {
    TDetectionControl Here(Settings, Log, UI, Detector); // the devices of the desktop namespace
    Here.OnDetectionState = [this](bool Active) { States.append(Active); };
    Settings.AdapterIndex = -1;
    Settings.PcapTimeOut = 50;
    ASSERT_TRUE(Here.ConnectSniffer(true));
    const int Found = Settings.AdapterIndex;
    ASSERT_GE(Found, 0) << LogTexts().join('\n').toStdString();
    const QStringList Descriptions = TSnoopTCPData().AdapterDescriptions();
    QStringList Expected;
    for (int I = 0; I < Found; ++I)
        Expected.append(Descriptions[I] + " : " + LogTexts()[I].section(QStringLiteral(" : "), -1));
    Expected.append(Descriptions[Found] + " : 198.51.100.2");
    Expected.append("Adaptater detected with success: " + Descriptions[Found]);
    Expected.append(QStringLiteral("Status: connected"));
    EXPECT_EQ(LogTexts(), Expected);
    EXPECT_TRUE(Here.DetectionActive());
    EXPECT_EQ(States, QList<bool>{true});

    ASSERT_TRUE(ClipDetected(Net->Desk));

    const qsizetype Before = LogTexts().size();
    Here.ConnectSniffer(true); // already running: only the adapter line again
    EXPECT_EQ(LogTexts().mid(Before),
              QStringList{"Adaptater detected with success: " + Descriptions[Found]});
    Here.ConnectSniffer(false);
    EXPECT_EQ(LogTexts().last(), "Status: De-connected");
    // The library's counts tell whether the capture kept up; of the 420 000 bytes only the
    // request and the response's first segment left the kernel.
    const QString Counts = LogTexts()[LogTexts().size() - 2];
    const QRegularExpression Line(QStringLiteral(
        "^Capture: (\\d+) frames received, 0 dropped by the kernel, 0 dropped by the interface$"));
    ASSERT_TRUE(Line.match(Counts).hasMatch()) << Counts.toStdString();
    EXPECT_GE(Line.match(Counts).captured(1).toInt(), 2);
    EXPECT_LT(Line.match(Counts).captured(1).toInt(), 10) << "the body stays in the kernel";
    EXPECT_FALSE(Here.CaptureOpen());
}

// With every frame let through and the owner's thread busy, the kernel drops frames: the log says
// so while the capture runs, within a few seconds, not only at its end.
TEST_F(DetectionControlInNamespace, kernel_drops_are_told_while_the_capture_runs) {
    QFile Flood(Net->Lab.Path(QStringLiteral("www/v/flood.bin")));
    ASSERT_TRUE(Flood.open(QIODevice::WriteOnly) && Flood.resize(400'000'000));
    Flood.close();
    TDetectionControl Here(Settings, Log, UI, Detector);
    Here.CaptureEverything();
    Here.DropCheckMs = 300;
    Settings.AdapterIndex = -1;
    Settings.PcapTimeOut = 50;
    ASSERT_TRUE(Here.ConnectSniffer(true));
    ASSERT_TRUE(Here.DetectionActive()) << LogTexts().join('\n').toStdString();
    QProcess Fetch;
    Fetch.start(QStringLiteral("ip"), {"netns", "exec", Net->Desk, "curl", "-s", "-o", "/dev/null",
                                       "http://198.51.100.1/v/flood.bin"});
    ASSERT_TRUE(Fetch.waitForFinished(60000)); // this thread is busy meanwhile
    const QRegularExpression Told(QStringLiteral(
        "^Capture: (\\d+) frames dropped by the kernel in the last \\d+ s — media may have been "
        "missed$"));
    EXPECT_TRUE(ServeUntil([&] { return LogTexts().indexOf(Told) >= 0; }))
        << LogTexts().join('\n').toStdString();
    Here.ConnectSniffer(false);
}

// A process without the right captures through the helper beside the programs; without a
// helper it is told which right is missing and how to get it.
TEST_F(DetectionControlInNamespace,
       without_the_right_it_captures_through_the_helper_or_says_what_is_missing) {
    TWithoutCaptureRight Unprivileged;
    ASSERT_TRUE(Unprivileged.Dropped);
    TDetectionControl Here(Settings, Log, UI, Detector);
    Here.SetHelperPath(QStringLiteral(CORVELA_BIN_DIR "/corvela-capture"));
    Settings.AdapterIndex = -1;
    Settings.PcapTimeOut = 50;
    ASSERT_TRUE(Here.ConnectSniffer(true));
    ASSERT_TRUE(Here.DetectionActive()) << LogTexts().join('\n').toStdString();
    ASSERT_TRUE(ClipDetected(Net->Desk));
    Here.ConnectSniffer(false);
    // The helper's counts, as the library's would be.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^Capture: \\d{3,} frames received, 0 dropped "
                                                  "by the kernel, 0 dropped by the interface$"))
                    .match(LogTexts()[LogTexts().size() - 2])
                    .hasMatch())
        << LogTexts().join('\n').toStdString();
    const qsizetype Stopped = LogTexts().size();
    Here.ConnectSniffer(false); // as at exit after a Ctrl+C: the counts are not told again
    EXPECT_EQ(LogTexts().mid(Stopped), QStringList{"Status: De-connected"});

    const QString Missing = QStringLiteral("/nonexistent/corvela-capture");
    Here.SetHelperPath(Missing);
    ASSERT_TRUE(Here.ConnectSniffer(true));
    EXPECT_FALSE(Here.DetectionActive());
    EXPECT_EQ(LogTexts().last(), "Unable to open the adapter: the right to capture is missing");
    EXPECT_EQ(UI.Messages, QStringList{NoHelperText(Missing)});
    EXPECT_FALSE(States.last()) << "the tray image shows detection stopped";
}
} // namespace
