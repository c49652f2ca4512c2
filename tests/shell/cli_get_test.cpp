#include "downloads/download_state_file.h"
#include "support/child_process.h"
#include "support/engine_run.h"
#include "support/http_servers.h"
#include "support/kill_rounds.h"
#include "support/netns_lab.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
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

// Each class of failure its own exit code and one line in words, without socket numbers; a
// usage error is one line, exit 2, and creates nothing.
TEST_F(CliGet, failures_and_usage_errors_exit_with_their_codes_and_words) {
    QString Output;
    EXPECT_EQ(Get({Server.Url(QStringLiteral("size=10&status=404")), "--out", Out()}, &Output), 6);
    EXPECT_EQ(Output.count("Download failed"), 1) << Output.toStdString();
    EXPECT_TRUE(Output.contains("Download failed: 404 Not Found")) << Output.toStdString();
    EXPECT_FALSE(QFile::exists(Out())) << "no empty file is left behind";
    EXPECT_FALSE(QFile::exists(Out() + ".Status"));
    EXPECT_EQ(Get({"http://media.invalid/x.bin", "--out", Out()}, &Output), 3);
    EXPECT_TRUE(Output.contains("Could not resolve host media.invalid")) << Output.toStdString();
    EXPECT_FALSE(Output.contains("11001")) << Output.toStdString();
    const QString Dead = QStringLiteral("http://127.0.0.1:%1/x.bin").arg(FreePort());
    EXPECT_EQ(Get({Dead, "--out", Out()}, &Output), 4);
    EXPECT_TRUE(Output.contains("Download failed: Connection refused")) << Output.toStdString();
    EXPECT_FALSE(Output.contains("10061")) << Output.toStdString();

    const QString Good = Server.Url(QStringLiteral("size=10"));
    for (const QStringList& Wrong :
         QList<QStringList>{{"ftp://127.0.0.1/x", "--out", Out()},
                            {"--parts", "1", Good, "--out", Out()},
                            {"--parts", "abc", Good, "--out", Out()},
                            {"--parts", "257", Good, "--out", Out()},
                            {Good, "--proxy", "ftp://x:1", "--out", Out()},
                            {Good, "--limit-rate", "fast", "--out", Out()},
                            {Good, "--limit-rate", "0", "--out", Out()},
                            {Good, "--bogus", "--out", Out()},
                            {Good, "--out"},
                            {"--out", Out()},
                            {Good, Good, "--out", Out()}}) {
        EXPECT_EQ(Get(Wrong, &Output), 2) << Wrong.join(' ').toStdString();
        EXPECT_EQ(Output.trimmed().count('\n'), 0) << "one line: " << Output.toStdString();
        EXPECT_FALSE(QFile::exists(Out())) << Wrong.join(' ').toStdString();
    }
    EXPECT_TRUE(Output.isEmpty() || Output.contains("see --help"));
    EXPECT_EQ(Get({"--parts", "300", Good, "--out", Out()}, &Output), 2);
    EXPECT_TRUE(Output.contains("from 2 to 256")) << "the bounds are named";
}

// --limit-rate holds for the ten parts together: 5 MB at 500 KiB/s take about ten seconds, from
// the first request to the last byte written (the program's start and end are not the limit's).
TEST_F(CliGet, the_rate_limit_holds_for_all_parts_together) {
    constexpr qint64 Size = 5 * 1024 * 1024, Rate = 500 * 1024;
    QString Output;
    ASSERT_EQ(Get({Server.Url(QStringLiteral("size=%1").arg(Size)), "--out", Out(), "--limit-rate",
                   "500K"},
                  &Output),
              0)
        << Output.toStdString();
    const double Began = Server.Requests().first()["time"].toDouble();
    const double Written = double(QFileInfo(Out()).lastModified().toMSecsSinceEpoch()) / 1000;
    const double Average = double(Size) / (Written - Began);
    std::printf("%.1f s, %.0f bytes/s on average for a limit of %lld\n", Written - Began, Average,
                Rate);
    EXPECT_NEAR(Average, double(Rate), 0.1 * double(Rate));
    EXPECT_EQ(Sha256OfFile(Out()), Sha256(FaultContent(0, Size)));
}

// A file that is there is the user's: a good URL takes the next free name, a failing one leaves
// it alone, --overwrite replaces it; a state file of another URL is refused with what to do.
TEST_F(CliGet, an_existing_file_is_never_harmed) {
    const auto Write = [](const QString& Name, const QByteArray& Bytes) {
        QFile File(Name);
        return File.open(QIODevice::WriteOnly) && File.write(Bytes) == Bytes.size();
    };
    const auto Read = [](const QString& Name) {
        QFile File(Name);
        return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray("(none)");
    };
    const QString Clip = Dir.filePath(QStringLiteral("clip.mp4"));
    const QString Second = Dir.filePath(QStringLiteral("clip-2.mp4"));
    ASSERT_TRUE(Write(Clip, "the user's own clip"));
    QString Output;
    EXPECT_EQ(Get({Server.Url(QStringLiteral("size=10&status=404")), "--out", Clip}, &Output), 6);
    EXPECT_EQ(Read(Clip), "the user's own clip") << "a failing URL";
    EXPECT_FALSE(QFile::exists(Second)) << "the failed download removed what it made itself";
    const QString Url = Server.Url(QStringLiteral("size=300000"));
    EXPECT_EQ(Get({Url, "--out", Clip}, &Output), 0) << Output.toStdString();
    EXPECT_TRUE(Output.contains("saving to " + Second)) << Output.toStdString();
    EXPECT_EQ(Read(Clip), "the user's own clip") << "a good URL";
    EXPECT_EQ(Sha256OfFile(Second), Sha256(FaultContent(0, 300000)));
    EXPECT_EQ(Get({Url, "--out", Clip, "--overwrite"}, &Output), 0) << Output.toStdString();
    EXPECT_EQ(Sha256OfFile(Clip), Sha256(FaultContent(0, 300000)));

    // A paused download of A, then B into the same file.
    const QString Movie = Dir.filePath(QStringLiteral("movie.mp4"));
    const QString UrlA = Server.Url(QStringLiteral("size=300000"), "a.mp4");
    TDownloadState StateOfA;
    StateOfA.Url = UrlA;
    StateOfA.ContentLength = 300000;
    StateOfA.Parts = {{0, 149999, 1000, UrlA}, {150000, 300000, 0, UrlA}};
    SaveDownloadState(Movie + ".Status", StateOfA);
    ASSERT_TRUE(Write(Movie, FaultContent(0, 1000)));
    const QString UrlB = Server.Url(QStringLiteral("size=200000"), "b.mp4");
    EXPECT_EQ(Get({UrlB, "--out", Movie}, &Output), 2);
    EXPECT_TRUE(Output.contains("belongs to the download of " + UrlA)) << Output.toStdString();
    EXPECT_EQ(Read(Movie), FaultContent(0, 1000)) << "A's bytes stay for A";
    EXPECT_EQ(LoadDownloadState(Movie + ".Status").Url, UrlA);
    EXPECT_EQ(Get({UrlA, "--out", Movie}, &Output), 0) << Output.toStdString();
    EXPECT_TRUE(Output.contains("Resuming from"));
    EXPECT_EQ(Sha256OfFile(Movie), Sha256(FaultContent(0, 300000)));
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
    // The engine tries a refused connection again, so a server still starting is waited for.
    QString Output;
    EXPECT_EQ(
        Get({QStringLiteral("https://127.0.0.1:%1/cert.pem").arg(Port), "--out", Out()}, &Output),
        5)
        << Output.toStdString();
    EXPECT_TRUE(Output.contains("Download failed: The server's certificate is not trusted"))
        << Output.toStdString();
    EXPECT_FALSE(Output.contains("20060")) << Output.toStdString();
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
    ASSERT_TRUE(ServeUntil([&] { return HasDownloadState(Out() + ".Status"); }))
        << "the state file is written as soon as the parts are laid out";
    ::kill(pid_t(Cli.processId()), SIGINT);
    ASSERT_TRUE(Cli.waitForFinished(20000));
    EXPECT_EQ(Cli.exitCode(), 130) << Cli.readAll().constData();
    ASSERT_TRUE(QFile::exists(Out() + ".Status"));

    // The server now behaves (the state file is pointed at an address without the fault): the
    // command for that address finishes the file.
    const QString Healed = Server.Url(QStringLiteral("size=3000000&drop=0&after=99999"));
    QFile State(Out() + ".Status");
    ASSERT_TRUE(State.open(QIODevice::ReadWrite));
    QByteArray Text = State.readAll().replace("drop=100000&after=1", "drop=0&after=99999");
    State.resize(0);
    State.write(Text);
    State.close();
    QString Output;
    EXPECT_EQ(Get({Healed, "--out", Out()}, &Output), 0) << Output.toStdString();
    EXPECT_TRUE(Output.contains("Resuming from"));
    EXPECT_EQ(Sha256OfFile(Out()), Sha256(FaultContent(0, 3000000)));
}

TEST_F(CliGet, help_documents_the_subcommand) {
    QString Output;
    EXPECT_EQ(Get({"--help"}, &Output), 0);
    for (const char* Word : {"--out", "--parts", "--proxy", "socks5://HOST:PORT", "--save-every",
                             "--overwrite", "Ctrl+C", "Exit status", "130 paused"})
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
    // A round may complete the file and be killed while it exits (slow under the sanitizers):
    // the series is over then, and a run after it would rightly keep that file.
    const QList<TKillRound> Rounds = KillRounds(
        Program, [&](int) { return Arguments; }, 20, 1500, 3000, Seed,
        [&](const QString& Output) { return Output.contains(Out + ": complete, "); });
    for (int Round = 1; Round < Rounds.size(); ++Round)
        EXPECT_TRUE(Rounds[Round].Output.startsWith("Resuming from " + Out + ".Status"))
            << "round " << Round << " seed " << Seed << ": " << Rounds[Round].Output.toStdString();
    if (Rounds.last().Killed && !Rounds.last().Output.contains(Out + ": complete, ")) {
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

namespace {
// A small tmpfs of its own, unmounted however the test ends; needs root.
class TSmallDisk {
public:
    explicit TSmallDisk(const QString& Size) {
        Mounted = Run({"mount", "-t", "tmpfs", "-o", "size=" + Size, "corvela-test", Dir.path()});
    }
    ~TSmallDisk() {
        if (Mounted)
            Run({"umount", Dir.path()});
    }
    bool Grow(const QString& Size) {
        return Run({"mount", "-o", "remount,size=" + Size, Dir.path()});
    }
    QString Path(const QString& Name) const { return Dir.filePath(Name); }
    bool Mounted = false;

private:
    static bool Run(const QStringList& Command) {
        QProcess Step;
        Step.start(Command.first(), Command.mid(1));
        return Step.waitForFinished(10000) && Step.exitCode() == 0;
    }
    QTemporaryDir Dir;
};

QStringList Traced(const QString& Log) {
    QFile File(Log);
    return File.open(QIODevice::ReadOnly) ? QString::fromUtf8(File.readAll()).split('\n')
                                          : QStringList();
}

qsizetype LastIndex(const QStringList& Lines, const QString& Call, const QString& Path,
                    qsizetype Before) {
    for (qsizetype I = qMin(Before, Lines.size()) - 1; I >= 0; --I)
        if (Lines[I].contains(Call + '(') && Lines[I].contains(Path))
            return I;
    return -1;
}
} // namespace

// A full disk fails the download with the system's reason and exit 7, and leaves a state file;
// once there is room, the same command resumes it byte-exact.
TEST_F(CliGet, a_full_disk_leaves_a_state_file_that_resumes_once_there_is_room) {
    if (geteuid() != 0)
        GTEST_SKIP() << "mounting a small tmpfs needs root";
    TSmallDisk Disk(QStringLiteral("400k"));
    ASSERT_TRUE(Disk.Mounted);
    const QString File = Disk.Path(QStringLiteral("big.bin"));
    const QStringList Arguments{Server.Url(QStringLiteral("size=1000000")), "--out", File};
    QString Output;
    EXPECT_EQ(Get(Arguments, &Output), 7) << Output.toStdString();
    EXPECT_TRUE(Output.contains("No space left on device")) << Output.toStdString();
    EXPECT_EQ(Output.count("Download failed"), 1) << Output.toStdString();
    ASSERT_TRUE(HasDownloadState(File + ".Status")) << Output.toStdString();
    ASSERT_TRUE(Disk.Grow(QStringLiteral("4m")));
    EXPECT_EQ(Get(Arguments, &Output), 0) << Output.toStdString();
    EXPECT_TRUE(Output.contains("Resuming from")) << Output.toStdString();
    EXPECT_EQ(Sha256OfFile(File), Sha256(FaultContent(0, 1000000)));
}

// The data reaches the disk before the state file that vouches for it (at a pause) and before
// the state file is removed (at completion), and each rename or removal is followed by a sync of
// the folder: what a power cut leaves is always either resumable or complete.
TEST_F(CliGet, the_syncs_come_in_order_at_pause_and_at_completion) {
    if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty())
        GTEST_SKIP() << "needs strace";
    const QString Log = Dir.filePath(QStringLiteral("calls.log"));
    const QStringList Traces{
        "-f", "-y", "-o",
        Log,  "-e", "trace=fdatasync,fsync,rename,renameat,renameat2,unlink,unlinkat"};
    const QString Url = Server.Url(QStringLiteral("size=3000000&drop=100000&after=1"));
    QProcess Cli;
    DiesWithTest(Cli);
    Cli.setProcessChannelMode(QProcess::MergedChannels);
    QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
    const QString Asan = Environment.value(QStringLiteral("ASAN_OPTIONS"));
    // LeakSanitizer cannot run under ptrace: a sanitized build leaves the leak check out here.
    Environment.insert(QStringLiteral("ASAN_OPTIONS"), Asan.isEmpty()
                                                           ? QStringLiteral("detect_leaks=0")
                                                           : Asan + ":detect_leaks=0");
    Cli.setProcessEnvironment(Environment);
    Cli.start(QStringLiteral("strace"),
              Traces + QStringList{CORVELA_BIN_DIR "/corvela-cli", "get", Url, "--out", Out()});
    ASSERT_TRUE(Cli.waitForStarted());
    ASSERT_TRUE(ServeUntil([&] { return HasDownloadState(Out() + ".Status"); }));
    // Ctrl+C to the traced program itself, strace's child.
    QFile Children(QStringLiteral("/proc/%1/task/%1/children").arg(Cli.processId()));
    ASSERT_TRUE(Children.open(QIODevice::ReadOnly));
    const pid_t Program = Children.readAll().trimmed().split(' ').first().toInt();
    ASSERT_GT(Program, 0);
    ::kill(Program, SIGINT);
    ASSERT_TRUE(Cli.waitForFinished(20000));
    EXPECT_EQ(Cli.exitCode(), 130) << Cli.readAll().constData();
    QStringList Calls = Traced(Log);
    const QString Folder = QFileInfo(Out()).absolutePath();
    qsizetype Renamed = LastIndex(Calls, "rename", Out() + ".Status\"", Calls.size());
    ASSERT_GE(Renamed, 0) << Calls.join('\n').toStdString();
    EXPECT_GE(LastIndex(Calls, "fdatasync", Out() + '>', Renamed), 0) << "data before the state";
    EXPECT_LT(Renamed, LastIndex(Calls, "fsync", Folder + '>', Calls.size()))
        << "the folder after the rename";

    QFile::remove(Log);
    Cli.start(QStringLiteral("strace"),
              Traces + QStringList{CORVELA_BIN_DIR "/corvela-cli", "get",
                                   Server.Url(QStringLiteral("size=300000")), "--out", Out(),
                                   "--overwrite"});
    ASSERT_TRUE(Cli.waitForFinished(30000));
    EXPECT_EQ(Cli.exitCode(), 0) << Cli.readAll().constData();
    Calls = Traced(Log);
    const qsizetype Removed = LastIndex(Calls, "unlink", Out() + ".Status\"", Calls.size());
    ASSERT_GE(Removed, 0) << Calls.join('\n').toStdString();
    EXPECT_GE(LastIndex(Calls, "fdatasync", Out() + '>', Removed), 0)
        << "the complete data before the state file goes";
    EXPECT_LT(Removed, LastIndex(Calls, "fsync", Folder + '>', Calls.size()))
        << "the folder after the removal";
}
