// corvela-cli native-host between a browser (this test, writing native messages on its input)
// and the running program's socket (a real TSingleInstance): every message answered, good ones
// handed over, bad ones refused, and the host never hangs.
#include "app/browser_report.h"
#include "app/instance_socket.h"
#include "app/single_instance.h"
#include "support/child_process.h"
#include "support/engine_run.h"
#include "support/native_host_run.h"

#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {
const QString Chromium = QStringLiteral("chrome-extension://neddfpfkacelajpcjppnchkcpkijnino/");
const QByteArray Clip =
    R"({"url":"https://media.example/v/clip.mp4","status":200,"contentType":"video/mp4",)"
    R"("contentLength":420000,"pageUrl":"https://media.example/watch","cookies":"session=s3cr3t"})";

class NativeHost : public testing::Test {
protected:
    NativeHost() {
        // The program's decision: a song is taken, anything else skipped.
        Guard->OnReport = [this](const TBrowserReport& Report) {
            Reports.append(Report);
            return Report.Url.endsWith(".mp3")
                       ? TDetectionOutcome::Take("a media")
                       : TDetectionOutcome::Skip("not a type of the formats table");
        };
    }

    // The host started as the browser starts it, serving the program's socket meanwhile.
    static THostRun Host(const QStringList& Arguments, const QByteArray& Stream) {
        return RunNativeHost(QStringList{"native-host"} + Arguments, Stream);
    }

    QTemporaryDir Runtime;
    // The program's socket, where the host looks for it: in this test's runtime folder.
    static std::unique_ptr<TSingleInstance> ProgramSocket(const QTemporaryDir& Runtime) {
        qputenv("XDG_RUNTIME_DIR", Runtime.path().toLocal8Bit());
        qputenv("DISPLAY", ":native-host-test");
        return std::make_unique<TSingleInstance>();
    }
    std::unique_ptr<TSingleInstance> Guard = ProgramSocket(Runtime);
    QList<TBrowserReport> Reports;
};

TEST_F(NativeHost, answers_every_message_and_hands_the_good_ones_to_the_program) {
    ASSERT_EQ(Guard->Claim(), TSingleInstance::clFirst);
    const THostRun Run =
        Host({Chromium, "--parent-window=0"},
             BrowserFrame(Clip) + BrowserFrame("{\"url\":") +
                 BrowserFrame(R"({"url":"ftp://media.example/a.mp4","status":200})") +
                 BrowserFrame(R"({"url":"https://media.example/a.mp3","status":"200"})") +
                 BrowserFrame(R"({"url":"http://198.51.100.1/a.mp3","status":206,"id":7})"));
    EXPECT_EQ(Run.Status, 0);
    EXPECT_EQ(Run.Answers,
              (QStringList{"skipped: not a type of the formats table",
                           "not JSON (unterminated object)", "\"url\" is not an http or https URL",
                           "\"status\" is not 200 or 206", "taken: a media"}));
    EXPECT_EQ(Run.Ids, (QStringList{"", "", "", "", "7"})) << "an id comes back with its answer";
    ASSERT_EQ(Reports.size(), 2);
    EXPECT_EQ(Reports[0].Url, "https://media.example/v/clip.mp4");
    EXPECT_EQ(Reports[0].ContentLength, 420000);
    EXPECT_EQ(Reports[0].Session.Cookies, "session=s3cr3t");
    EXPECT_EQ(Reports[1].Status, 206);

    // Firefox names the caller by its id after the manifest's path.
    EXPECT_EQ(
        Host({"/home/u/.mozilla/native-messaging-hosts/corvela.json", "corvela@corvela.example"},
             BrowserFrame(Clip))
            .Answers,
        QStringList{"skipped: not a type of the formats table"});
}

TEST_F(NativeHost, a_stream_it_cannot_follow_or_a_stranger_ends_it_with_an_answer) {
    ASSERT_EQ(Guard->Claim(), TSingleInstance::clFirst);
    QByteArray Huge = BrowserFrame("{}");
    Huge[2] = '\x10'; // 1 MB and more
    THostRun Run = Host({Chromium}, BrowserFrame(Clip) + Huge);
    EXPECT_EQ(Run.Status, 1);
    EXPECT_EQ(Run.Answers, (QStringList{"skipped: not a type of the formats table",
                                        "a message is longer than 65536 bytes"}));

    Run = Host({Chromium}, BrowserFrame(Clip).chopped(10));
    EXPECT_EQ(Run.Status, 1);
    EXPECT_EQ(Run.Answers, QStringList{"a message was cut short"});

    Run = Host({"chrome-extension://abcdefghijklmnopabcdefghijklmnop/"}, BrowserFrame(Clip));
    EXPECT_EQ(Run.Status, 1);
    EXPECT_EQ(
        Run.Answers,
        QStringList{"the extension \"abcdefghijklmnopabcdefghijklmnop\" may not use this host"});
    EXPECT_EQ(Reports.size(), 1) << "only the first, good message";

    // A peer on the socket itself that writes a line longer than any of the protocol's is hung
    // up on before the line ends; the socket goes on serving.
    QProcess Flood;
    Flood.start(QStringLiteral("python3"),
                {"-c",
                 "import socket,sys\n"
                 "s=socket.socket(socket.AF_UNIX)\ns.connect(sys.argv[1])\n"
                 "try:\n s.sendall(b'report 1 '+b'A'*4000000)\n print('taken')\n"
                 "except OSError:\n print('hung up')\n",
                 InstanceSocketPath()});
    ASSERT_TRUE(ServeUntil([&] { return Flood.state() == QProcess::NotRunning; }));
    EXPECT_EQ(Flood.readAllStandardOutput(), "hung up\n");
    EXPECT_EQ(Host({Chromium}, BrowserFrame(Clip)).Answers,
              QStringList{"skipped: not a type of the formats table"});
}

TEST_F(NativeHost, without_the_program_each_message_says_so) {
    Guard.reset(); // nobody listens
    const THostRun Run = Host({Chromium}, BrowserFrame(Clip) + BrowserFrame(Clip));
    EXPECT_EQ(Run.Status, 0);
    ASSERT_EQ(Run.Answers.size(), 2);
    for (const QString& Answer : Run.Answers)
        EXPECT_TRUE(Answer.startsWith("Corvela is not running (")) << Answer.toStdString();
}
// The socket is the user's own: another user's host cannot reach the program, even where the
// folder around it would let it pass.
TEST_F(NativeHost, another_users_host_cannot_reach_the_program) {
    ASSERT_EQ(Guard->Claim(), TSingleInstance::clFirst);
    const QFileInfo Socket(InstanceSocketPath());
    EXPECT_EQ(Socket.permissions() &
                  (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
              QFile::Permissions());
    if (geteuid() != 0)
        GTEST_SKIP() << "running the host as another user needs root";
    ASSERT_TRUE(QFile::setPermissions(Runtime.path(), QFile::ReadOwner | QFile::WriteOwner |
                                                          QFile::ExeOwner | QFile::ReadOther |
                                                          QFile::ExeOther));
    const THostRun Run =
        RunNativeHost({"--reuid=nobody", "--regid=nogroup", "--clear-groups",
                       QStringLiteral(CORVELA_BIN_DIR "/corvela-cli"), Chromium},
                      BrowserFrame(Clip), QProcessEnvironment::systemEnvironment(), "setpriv");
    ASSERT_EQ(Run.Answers.size(), 1);
    EXPECT_TRUE(Run.Answers[0].startsWith("Corvela is not running ("))
        << Run.Answers[0].toStdString();
    EXPECT_TRUE(Reports.isEmpty());
}

// corvela-cli watch is the session's running program when no tray program runs: the browser's
// reports reach its detection through the same socket, and a later watch is told where they go.
TEST_F(NativeHost, a_watching_command_line_takes_the_browsers_reports) {
    if (geteuid() != 0)
        GTEST_SKIP() << "watching the loopback device needs the right to capture";
    Guard.reset();
    QTemporaryDir Home;
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.insert(QStringLiteral("HOME"), Home.path());
    Env.insert(QStringLiteral("XDG_DATA_HOME"), Home.filePath(QStringLiteral("data")));
    Env.insert(QStringLiteral("XDG_CONFIG_HOME"), Home.filePath(QStringLiteral("config")));
    // A watch started, and waited for until its capture runs; Told gets what it said meanwhile.
    const auto Watch = [&](QProcess& Process, QByteArray& Told) {
        Process.setProcessEnvironment(Env);
        Process.start(QStringLiteral(CORVELA_BIN_DIR "/corvela-cli"),
                      {"watch", "--adapter", "lo", "--json", "--dest", Home.path()});
        DiesWithTest(Process);
        return ServeUntil(
            [&] { return (Told += Process.readAllStandardError()).contains("Status: connected"); });
    };
    QProcess First;
    QByteArray Told;
    ASSERT_TRUE(Watch(First, Told)) << Told.toStdString();

    const THostRun Run =
        Host({Chromium}, BrowserFrame(Clip) +
                             BrowserFrame(R"({"url":"ftp://media.example/a.mp4","status":200})"));
    EXPECT_EQ(Run.Status, 0);
    ASSERT_EQ(Run.Answers.size(), 2);
    EXPECT_TRUE(Run.Answers[0].startsWith("taken: ")) << Run.Answers[0].toStdString();
    EXPECT_EQ(Run.Answers[1], "\"url\" is not an http or https URL");
    QByteArray Media;
    ASSERT_TRUE(
        ServeUntil([&] { return (Media += First.readAllStandardOutput()).contains('\n'); }));
    EXPECT_TRUE(Media.contains(R"("url":"https://media.example/v/clip.mp4")"))
        << Media.toStdString();

    QProcess Second;
    QByteArray Refused;
    ASSERT_TRUE(Watch(Second, Refused)) << Refused.toStdString();
    EXPECT_TRUE(Refused.contains("Corvela already runs in this session; the browser's reports go "
                                 "to it"))
        << Refused.toStdString();
    for (QProcess* Process : {&Second, &First}) {
        Process->terminate();
        EXPECT_TRUE(Process->waitForFinished(10000));
        EXPECT_EQ(Process->exitCode(), 0);
    }
    EXPECT_FALSE(QFileInfo::exists(InstanceSocketPath())) << "the socket ends with its program";
}
} // namespace
