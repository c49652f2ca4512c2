/*
 * Runs corvela-cli as a child process for its selfcheck command and for command-line handling,
 * checking the exit status and the text the process printed. RunCli joins standard output and
 * standard error into one string, with all of standard output before any of standard error, so the
 * checks look for text without knowing which stream carried it.
 */
#include "support/temp_places.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace {
struct TRun {
    int Status;
    QString Out;
};

// Waits at most 30 s. Any arguments, including none, are passed through as given.
TRun RunCli(const QStringList& Arguments) {
    QProcess Cli;
    Cli.start(QStringLiteral(CORVELA_BIN_DIR "/corvela-cli"), Arguments);
    Cli.waitForFinished(30000);
    return TRun{Cli.exitCode(),
                QString::fromUtf8(Cli.readAllStandardOutput() + Cli.readAllStandardError())};
}

TEST(CliSelfCheck, runs_an_exchange_through_the_shipped_formats) {
    TTempPlaces Temp;
    const TRun Run =
        RunCli({QStringLiteral("selfcheck"), QStringLiteral("--settings"), Temp.StoreFile()});
    EXPECT_EQ(Run.Status, 0) << Run.Out.toStdString();
    // The expected line is the detection log of the built-in exchange run through the shipped
    // formats table: a 5242880-byte FLV.
    EXPECT_TRUE(Run.Out.contains("log: Media detected (5242880 Bytes): "
                                 "http://198.51.100.1/media/selfcheck.flv"))
        << Run.Out.toStdString();
    EXPECT_TRUE(Run.Out.contains("self-check passed"));
}

TEST(CliSelfCheck, a_missing_formats_file_fails_with_its_message) {
    TTempPlaces Temp;
    const QString Missing = Temp.Path(QStringLiteral("formats.ini"));
    const TRun Run = RunCli({QStringLiteral("selfcheck"), QStringLiteral("--settings"),
                             Temp.StoreFile(), QStringLiteral("--formats"), Missing});
    EXPECT_EQ(Run.Status, 1);
    EXPECT_TRUE(Run.Out.contains("Supported formats file is not existing: " + Missing));
}

TEST(CliSelfCheck, unknown_commands_are_refused) {
    // An unknown command and an empty argument list both give the usage status 2, while --help
    // counts as success.
    EXPECT_EQ(RunCli({QStringLiteral("frobnicate")}).Status, 2);
    EXPECT_EQ(RunCli({}).Status, 2);
    EXPECT_EQ(RunCli({QStringLiteral("--help")}).Status, 0);
}
} // namespace
