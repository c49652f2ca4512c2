#include "support/engine_run.h"
#include "support/http_servers.h"

#include <QFile>
#include <QProcess>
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

TEST_F(CliGet, a_failure_exits_non_zero_with_the_reason) {
    QString Output;
    EXPECT_EQ(Get({Server.Url(QStringLiteral("size=10&status=404")), "--out", Out()}, &Output), 1);
    EXPECT_TRUE(Output.contains("Download failed: 404 Not Found")) << Output.toStdString();
    EXPECT_EQ(Get({"--parts", "1", Server.Url(QStringLiteral("size=10")), "--out", Out()}, &Output),
              1);
    EXPECT_TRUE(Output.contains("ERangeError: PartCount must be positive")) << Output.toStdString();
    EXPECT_EQ(Get({Server.Url(QStringLiteral("size=10")), "--proxy", "ftp://x:1"}, &Output), 2);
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
    for (const char* Word : {"--out", "--parts", "--proxy", "socks5://HOST:PORT", "Ctrl+C"})
        EXPECT_TRUE(Output.contains(QLatin1String(Word))) << Word;
}
} // namespace
