#include "support/child_process.h"
#include "support/engine_run.h"
#include "support/http_servers.h"
#include "support/kill_rounds.h"
#include "support/netns_lab.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>

namespace {
class CliGet : public testing::Test {
protected:
    void SetUp() override {
        if (!Server.Running())
            GTEST_SKIP() << "needs python3 for the test server";
    }
    int Get(const QStringList& Arguments, QString* Output = nullptr) {
        QProcess Cli;
        Cli.setProcessChannelMode(QProcess::MergedChannels);
        Cli.start(QStringLiteral(CORVELA_BIN_DIR "/corvela-cli"), QStringList{"get"} + Arguments);
        Cli.waitForFinished(60000);
        if (Output)
            *Output = QString::fromUtf8(Cli.readAll());
        return Cli.exitCode();
    }
    QString Out() const { return Dir.filePath(QStringLiteral("file.bin")); }

    TFaultServer Server;
    QTemporaryDir Dir;
};

TEST_F(CliGet, downloads_a_file_and_exits_0) {
    QString Output;
    EXPECT_EQ(Get({Server.Url(QStringLiteral("size=1500000")), "--out", Out()}, &Output), 0)
        << Output.toStdString();
    EXPECT_EQ(Sha256OfFile(Out()), Sha256(FaultContent(0, 1500000)));
    EXPECT_FALSE(QFile::exists(Out() + ".Status"));
    EXPECT_TRUE(Output.contains("complete, 1500000 bytes"));
}

TEST_F(CliGet, a_failure_exits_non_zero_with_the_reason) {
    QString Output;
    EXPECT_EQ(Get({Server.Url(QStringLiteral("size=10&status=404")), "--out", Out()}, &Output), 1);
    EXPECT_TRUE(Output.contains("Download failed: 404 Not Found")) << Output.toStdString();
    EXPECT_FALSE(QFile::exists(Out())) << "no empty file is left behind";
    EXPECT_EQ(Get({"ftp://127.0.0.1/x", "--out", Out()}, &Output), 2);
    EXPECT_TRUE(Output.contains("only http:// and https:// addresses")) << Output.toStdString();
    EXPECT_EQ(Get({"--parts", "1", Server.Url(QStringLiteral("size=10")), "--out", Out()}, &Output),
              1);
    EXPECT_TRUE(Output.contains("ERangeError: PartCount must be positive")) << Output.toStdString();
    EXPECT_EQ(Get({Server.Url(QStringLiteral("size=10")), "--proxy", "ftp://x:1"}, &Output), 2);
}

// https is verified against the system's certificates: a server whose certificate nobody signed
// is refused, in plain words.
TEST_F(CliGet, an_untrusted_certificate_is_refused) {
    if (QStandardPaths::findExecutable(QStringLiteral("openssl")).isEmpty())
        GTEST_SKIP() << "needs openssl";
    QProcess Make;
    Make.start(QStringLiteral("openssl"),
               {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1", "-subj",
                "/CN=127.0.0.1", "-keyout", Dir.filePath("key.pem"), "-out",
                Dir.filePath("cert.pem")});
    ASSERT_TRUE(Make.waitForFinished(30000) && Make.exitCode() == 0);
    const int Port = FreePort();
    QProcess Https;
    DiesWithTest(Https);
    Https.start(QStringLiteral("python3"),
                {"-c", QStringLiteral("import http.server, ssl\n"
                                      "s = http.server.HTTPServer(('127.0.0.1', %1), "
                                      "http.server.SimpleHTTPRequestHandler)\n"
                                      "c = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)\n"
                                      "c.load_cert_chain('%2', '%3')\n"
                                      "s.socket = c.wrap_socket(s.socket, server_side=True)\n"
                                      "s.serve_forever()\n")
                           .arg(Port)
                           .arg(Dir.filePath("cert.pem"), Dir.filePath("key.pem"))});
    ASSERT_TRUE(Https.waitForStarted());
    QString Output;
    for (int Try = 0; Try < 50; ++Try) {
        Get({QStringLiteral("https://127.0.0.1:%1/cert.pem").arg(Port), "--out", Out()}, &Output);
        if (!Output.contains("connection refused"))
            break;
        QThread::msleep(100);
    }
    EXPECT_TRUE(Output.contains("Download failed: 20060 the server's certificate is not trusted"))
        << Output.toStdString();
    Https.kill();
    Https.waitForFinished();
}

TEST_F(CliGet, ctrl_c_pauses_and_the_same_command_resumes) {
    const QStringList Arguments{Server.Url(QStringLiteral("size=3000000&drop=100000&after=1")),
                                "--out", Out()};
    QProcess Cli;
    Cli.setProcessChannelMode(QProcess::MergedChannels);
    Cli.start(QStringLiteral(CORVELA_BIN_DIR "/corvela-cli"), QStringList{"get"} + Arguments);
    ASSERT_TRUE(Cli.waitForStarted());
    ServeFor(1500);
    ::kill(pid_t(Cli.processId()), SIGINT);
    ASSERT_TRUE(Cli.waitForFinished(20000));
    EXPECT_EQ(Cli.exitCode(), 130) << Cli.readAll().constData();
    ASSERT_TRUE(QFile::exists(Out() + ".Status"));

    // The server now behaves: the same command finishes the file.
    const QString Healed = Server.Url(QStringLiteral("size=3000000&drop=100000&after=1"));
    QFile State(Out() + ".Status");
    ASSERT_TRUE(State.open(QIODevice::ReadWrite));
    QByteArray Text = State.readAll().replace("drop=100000&after=1", "drop=0&after=99999");
    State.resize(0);
    State.write(Text);
    State.close();
    QString Output;
    EXPECT_EQ(Get(Arguments, &Output), 0) << Output.toStdString();
    EXPECT_TRUE(Output.contains("Resuming from"));
    EXPECT_EQ(Sha256OfFile(Out()), Sha256(FaultContent(0, 3000000)));
}

TEST_F(CliGet, help_documents_the_subcommand) {
    QString Output;
    EXPECT_EQ(Get({"--help"}, &Output), 0);
    for (const char* Word :
         {"--out", "--parts", "--proxy", "socks5://HOST:PORT", "--save-every", "Ctrl+C"})
        EXPECT_TRUE(Output.contains(QLatin1String(Word))) << Word;
}

// get killed at random moments, 20 times, as by a crash: each run goes on from the state file
// that the one before kept up to date; the file ends byte-exact, and what was fetched twice is no
// more than the second before each kill (16 connections at most).
TEST(CliGetKilled, run_again_goes_on_and_loses_at_most_the_last_seconds) {
    QTemporaryDir Root;
    QTemporaryDir Work;
    TLocalNginx Nginx(Root.path());
    if (!Nginx.Running())
        GTEST_SKIP() << "needs nginx";
    const qint64 Size = 36'000'000;
    ASSERT_TRUE(WriteRandomFile(Root.filePath(QStringLiteral("big.bin")), Size));
    const QString Out = Work.filePath(QStringLiteral("big.bin"));
    const QStringList Arguments{
        "get", Nginx.Url(QStringLiteral("/crawl/big.bin")), "--out", Out, "--save-every", "1"};
    const quint32 Seed = KillRoundSeed();
    const QString Program = QStringLiteral(CORVELA_BIN_DIR "/corvela-cli");
    const QList<TKillRound> Rounds = KillRounds(
        Program, [&](int) { return Arguments; }, 20, 1500, 3000, Seed);
    for (int Round = 1; Round < Rounds.size(); ++Round)
        EXPECT_TRUE(Rounds[Round].Output.startsWith("Resuming from " + Out + ".Status"))
            << "round " << Round << " seed " << Seed << ": " << Rounds[Round].Output.toStdString();
    if (Rounds.last().Killed) {
        QProcess Last;
        Last.setProcessChannelMode(QProcess::MergedChannels);
        Last.start(Program, Arguments);
        ASSERT_TRUE(Last.waitForFinished(90000));
        EXPECT_EQ(Last.exitCode(), 0) << Last.readAll().toStdString();
    }
    EXPECT_EQ(Sha256OfFile(Out), Sha256OfFile(Root.filePath(QStringLiteral("big.bin"))))
        << "seed " << Seed;
    EXPECT_FALSE(QFile::exists(Out + ".Status"));
    const qint64 Twice = Nginx.BodyBytesSent(QStringLiteral("/crawl/big.bin")) - Size;
    const qint64 Allowed = AllowedRefetch(Rounds, 16 * TLocalNginx::CrawlRate, 1000);
    std::printf("%lld rounds; fetched twice: %lld bytes of %lld allowed (seed %u)\n",
                qint64(Rounds.size()), Twice, Allowed, Seed);
    EXPECT_LE(Twice, Allowed) << "seed " << Seed;
}
} // namespace
