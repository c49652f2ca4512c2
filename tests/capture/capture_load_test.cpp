// corvela-cli watch under load and at its stop, in network namespaces: a server at 198.51.100.1,
// the desktop at 198.51.100.2 where the capture runs.
#include "support/child_process.h"
#include "support/engine_run.h"
#include "support/http_servers.h"
#include "support/netns_lab.h"

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSettings>
#include <csignal>
#include <gtest/gtest.h>

namespace {
// CORVELA_BIN_DIR is a string macro set at build time, joined with the literal to give the path of
// the built binary.
const QString Cli = QStringLiteral(CORVELA_BIN_DIR "/corvela-cli");

class CaptureLoad : public testing::Test {
protected:
    void SetUp() override {
        // A non-empty text is the reason the lab cannot be built on this machine, and the test is
        // skipped with it.
        const QString Why = TNetnsLab::Unavailable();
        if (!Why.isEmpty())
            GTEST_SKIP() << Why.toStdString();
        Lab = std::make_unique<TNetnsLab>();
        Server = Lab->AddNamespace(QStringLiteral("srv"));
        Desk = Lab->AddNamespace(QStringLiteral("dsk"));
        Ends = Lab->Link(Server, QStringLiteral("198.51.100.1/24"), Desk,
                         QStringLiteral("198.51.100.2/24"));
        // Gives the desktop namespace a default route through the server end of the link.
        ASSERT_EQ(Lab->Run(Desk, {"ip", "route", "add", "default", "via", "198.51.100.1"}), 0);
    }
    void TearDown() override {
        // A watch left running by a failed assertion is killed here, with up to 5 s for it to
        // exit.
        if (Watch.state() != QProcess::NotRunning) {
            Watch.kill();
            Watch.waitForFinished(5000);
        }
    }
    // Settings for watch; its data, configuration and downloads stay in the lab's folder.
    QString WriteSettings(const QMap<QString, int>& Values) {
        // Each call rewrites the same file in the lab folder; an empty map leaves it without keys.
        const QString File = Lab->Path("settings.ini");
        QSettings Store(File, QSettings::IniFormat);
        for (auto Value = Values.begin(); Value != Values.end(); ++Value)
            Store.setValue(Value.key(), Value.value());
        Store.sync();
        return File;
    }
    // watch on the desktop's link, with room for a thousand connections.
    void StartWatch(const QStringList& Options) {
        DiesWithTest(Watch);
        QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
        // Pointing HOME and both XDG folders at the lab's home keeps watch's data there, which is
        // where the burst test looks for home/Corvela/completed.
        for (const char* Name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"})
            Environment.insert(QString::fromLatin1(Name), Lab->Path("home"));
        Watch.setProcessEnvironment(Environment);
        Watch.setProcessChannelMode(QProcess::MergedChannels);
        // The shell raises its open-file limit and then execs the command, so watch inherits the
        // limit and is the process that later gets SIGINT; the "watch" after this text becomes $0,
        // and "$@" takes the rest.
        const QString Command = QStringLiteral("ulimit -n 16384 && exec \"$@\"");
        Watch.start(QStringLiteral("ip"), QStringList{"netns", "exec", Desk, "sh", "-c", Command,
                                                      "watch", Cli, "watch", "--adapter", Ends[1]} +
                                              Options);
        ASSERT_TRUE(ServeUntil([&] { return Log().contains("Status: connected"); }, 20000))
            << Log().toStdString();
    }
    // readAll drains QProcess's buffer, so the output is collected in Said and each call returns
    // everything seen so far.
    QString Log() {
        Said += QString::fromLocal8Bit(Watch.readAll());
        return Said;
    }

    std::unique_ptr<TNetnsLab> Lab;
    QString Server, Desk;
    QStringList Ends;
    QProcess Watch;
    QString Said;
};

// A hundred players fetch a hundred media at once, unthrottled: every one is detected and
// downloaded byte-exact, and the kernel drops nothing, since body segments never leave it.
TEST_F(CaptureLoad, a_burst_of_a_hundred_fetches_is_detected_and_downloaded_whole) {
    constexpr int Count = 100;
    for (int I = 1; I <= Count; ++I)
        ASSERT_TRUE(WriteRandomFile(Lab->Path(QStringLiteral("www/m/%1.mp4").arg(I)), 5'000'000));
    ASSERT_TRUE(Lab->StartNginx(Server, {QStringLiteral("198.51.100.1:80")}, Lab->Path("www")));
    StartWatch({"--download-all", "--dest", Lab->Path("dl"), "--settings", WriteSettings({})});
    QProcess Players;
    DiesWithTest(Players);
    Players.start(QStringLiteral("ip"),
                  {"netns", "exec", Desk, "sh", "-c",
                   QStringLiteral("for i in $(seq %1); do curl -s -o /dev/null "
                                  "http://198.51.100.1/m/$i.mp4 & done; wait")
                       .arg(Count)});
    const QDir Completed(Lab->Path("home/Corvela/completed"));
    ASSERT_TRUE(ServeUntil(
        [&] {
            // The wait also ends if watch exits, so the next assertion can report that instead of
            // a time-out.
            return Completed.entryList(QDir::Files).size() >= Count ||
                   Watch.state() == QProcess::NotRunning;
        },
        240000))
        << Completed.entryList(QDir::Files).size() << " completed\n"
        << Log().toStdString();
    ASSERT_EQ(Watch.state(), QProcess::Running) << "watch ended by itself:\n"
                                                << Log().toStdString();
    ::kill(pid_t(Watch.processId()), SIGINT);
    ASSERT_TRUE(Watch.waitForFinished(20000));
    const QString Text = Log();
    // Each fetch must be detected exactly once, with its full size.
    EXPECT_EQ(Text.count("Media detected (5000000 Bytes): http://198.51.100.1/m/"), Count);
    EXPECT_FALSE(Text.contains("dropped by the kernel in the last")) << Text.toStdString();
    // The capture summary printed at the stop must show zero drops by both the kernel and the
    // interface.
    EXPECT_TRUE(Text.contains(QRegularExpression(
        "Capture: \\d+ frames received, 0 dropped by the kernel, 0 dropped by the interface")))
        << Text.toStdString();
    // A true comparison adds 1, so Exact counts the downloads whose SHA-256 matches the served
    // file.
    int Exact = 0;
    for (int I = 1; I <= Count; ++I)
        Exact += Sha256OfFile(Lab->Path(QStringLiteral("dl/%1.mp4").arg(I))) ==
                 Sha256OfFile(Lab->Path(QStringLiteral("www/m/%1.mp4").arg(I)));
    EXPECT_EQ(Exact, Count);
    // Exactly Count files in the destination means no media was saved twice.
    EXPECT_EQ(QDir(Lab->Path("dl")).entryList(QDir::Files).size(), Count) << "nothing twice";
}

// On a link that carries nothing, Ctrl+C ends watch at once whatever the capture settings, also
// with frames handed over on the capture thread and a read time-out of "as long as it takes".
TEST_F(CaptureLoad, ctrl_c_ends_watch_at_once_on_a_silent_link_in_every_capture_mode) {
    // All four combinations of thread-safe handover on or off and a read time-out of 0 or 1000.
    for (const auto& [ThreadSafe, TimeOut] : {std::pair{0, 0}, {0, 1000}, {1, 0}, {1, 1000}}) {
        SCOPED_TRACE(QStringLiteral("PcapThreadSafe=%1 PcapTimeOut=%2")
                         .arg(ThreadSafe)
                         .arg(TimeOut)
                         .toStdString());
        // Said is cleared so that the previous run's "Status: connected" cannot end the new run's
        // wait at once.
        Said.clear();
        StartWatch({"--settings",
                    WriteSettings({{"PcapThreadSafe", ThreadSafe}, {"PcapTimeOut", TimeOut}})});
        // The clock starts just before SIGINT, so the printed time covers only the shutdown.
        QElapsedTimer Clock;
        Clock.start();
        ::kill(pid_t(Watch.processId()), SIGINT);
        // Only the 10 s bound is asserted; the printed time is for a person to read.
        ASSERT_TRUE(Watch.waitForFinished(10000)) << "still running 10 s after Ctrl+C";
        std::printf("PcapThreadSafe=%d PcapTimeOut=%d: ended %lld ms after Ctrl+C\n", ThreadSafe,
                    TimeOut, Clock.elapsed());
        // A clean stop exits with code 0 and logs the de-connected status.
        EXPECT_EQ(Watch.exitCode(), 0) << Log().toStdString();
        EXPECT_TRUE(Log().contains("Status: De-connected"));
    }
}
} // namespace
