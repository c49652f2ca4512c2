#include "app/application.h"
#include "downloads/download_job.h"
#include "downloads/download_state_file.h"
#include "support/engine_run.h"
#include "support/http_servers.h"
#include "support/kill_rounds.h"
#include "support/log_texts.h"
#include "support/netns_lab.h"
#include "support/recording_ui.h"
#include "support/temp_places.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {
using M = TDownloadListModel;

// A download has at most 16 connections.
constexpr qint64 MaxDownloadRate = 16 * TLocalNginx::CrawlRate;

class UnfinishedDownloads : public testing::Test {
protected:
    void SetUp() override {
        if (!Nginx.Running())
            GTEST_SKIP() << "needs nginx";
    }
    // A file of random bytes that nginx serves under /crawl/; its SHA-256.
    QByteArray Serve(const QString& Name, qint64 Size) {
        EXPECT_TRUE(WriteRandomFile(Root.filePath(Name), Size));
        return Sha256OfFile(Root.filePath(Name));
    }
    TApplicationPlaces Places() const { return PlacesIn(Work.path()); }
    QString Unfinished() const {
        return Work.filePath(QStringLiteral("appdata/Corvela/unfinished"));
    }
    QStringList StateFiles() const {
        return QDir(Unfinished()).entryList({QStringLiteral("*.Status")}, QDir::Files, QDir::Name);
    }
    static TMedia Media(const QString& Url, const QString& Name, const QString& Dest) {
        TMedia Media;
        Media.Url = Url;
        Media.Host = QStringLiteral("127.0.0.1");
        Media.FileName = Name;
        Media.Ext = QStringLiteral("bin");
        Media.Size = -1;
        Media.DestFile = Dest;
        return Media;
    }
    static QString Text(const TApplication& App, int Row, int Column) {
        return App.Manager->Downloads.data(App.Manager->Downloads.index(Row, Column)).toString();
    }

    QTemporaryDir Root;
    QTemporaryDir Work;
    TLocalNginx Nginx{Root.path()};
    TRecordingUI UI;
};

TEST_F(UnfinishedDownloads, the_exit_pauses_every_running_download_and_the_next_start_lists_it) {
    const QStringList Names{"a", "b", "c"};
    QList<QByteArray> Data;
    {
        TApplication App(UI, Places());
        for (const QString& Name : Names) {
            Data.append(Serve(Name + ".bin", 3'000'000));
            App.Manager->AddDownload(Media(Nginx.Url("/crawl/" + Name + ".bin"), Name,
                                           Work.filePath("dl/" + Name + ".bin")));
        }
        ASSERT_TRUE(ServeUntil([&] {
            for (int Row = 0; Row < int(Names.size()); ++Row)
                if (!App.Manager->JobAt(Row) ||
                    App.Manager->JobAt(Row)->Downloader->TotalReceived == 0)
                    return false;
            return true;
        })) << "every download has brought bytes";
        App.Exit(true); // as the exit command and the end of the session do: no question asked
        ASSERT_EQ(StateFiles(), (QStringList{"a.Status", "b.Status", "c.Status"}));
        for (const QString& File : StateFiles()) {
            const TDownloadState State = LoadDownloadState(QDir(Unfinished()).filePath(File));
            qint64 Saved = 0;
            for (const TPartState& Part : State.Parts)
                Saved += Part.DataCount;
            EXPECT_GT(Saved, 0) << File.toStdString() << ": the bytes fetched before the exit";
        }
    }
    TApplication Next(UI, Places());
    ASSERT_EQ(Next.Manager->Downloads.rowCount(), 3);
    for (int Row = 0; Row < 3; ++Row) {
        EXPECT_EQ(Text(Next, Row, M::colStatus), "Paused");
        EXPECT_EQ(Text(Next, Row, M::colSize), "2.9 MB");
        EXPECT_NE(Text(Next, Row, M::colCompleted), "0 KB");
        EXPECT_EQ(Text(Next, Row, M::colURL).section('/', -1), Names[Row] + ".bin");
    }
    for (int Row = 0; Row < 3; ++Row)
        Next.Manager->Resume(Row);
    ASSERT_TRUE(ServeUntil([&] { return Next.Manager->Downloads.rowCount() == 0; }, 30000));
    for (int I = 0; I < 3; ++I)
        EXPECT_EQ(Sha256OfFile(Work.filePath("dl/" + Names[I] + ".bin")), Data[I]) << I;
    EXPECT_EQ(Next.Manager->Completed.Lines().size(), 3);
    EXPECT_TRUE(StateFiles().isEmpty()) << "finished downloads are not listed again";
}

// The application killed at random moments, 20 times: each start lists the line as "Paused" and
// goes on from its state file; the file ends byte-exact, and what was fetched twice is no more
// than the seconds before each kill.
TEST_F(UnfinishedDownloads, a_killed_program_loses_at_most_the_last_seconds) {
    const qint64 Size = 36'000'000;
    const QByteArray Sum = Serve(QStringLiteral("big.bin"), Size);
    const quint32 Seed = KillRoundSeed();
    const QList<TKillRound> Rounds = KillRounds(
        QStringLiteral(CORVELA_BIN_DIR "/download_app_rig"),
        [&](int Round) {
            return Round == 0 ? QStringList{Work.path(), "add", Nginx.Url("/crawl/big.bin")}
                              : QStringList{Work.path(), "resume"};
        },
        20, 1500, 3000, Seed, [](const QString& Output) { return Output.contains("complete\n"); });
    for (int Round = 1; Round < Rounds.size(); ++Round)
        // A kill in the moment between the completion and the rig saying so leaves the last
        // start nothing to list: the file is complete (checked below).
        EXPECT_TRUE(Rounds[Round].Output.startsWith("listed: Paused") ||
                    (Round == Rounds.size() - 1 && Rounds[Round].Output.startsWith("listed: \n")))
            << "round " << Round << " seed " << Seed << ": " << Rounds[Round].Output.toStdString();
    if (Rounds.last().Killed && !Rounds.last().Output.contains("complete\n")) {
        // the usual end: a last start completes it
        TApplication Last(UI, Places());
        ASSERT_EQ(Last.Manager->Downloads.rowCount(), 1);
        EXPECT_EQ(Text(Last, 0, M::colStatus), "Paused");
        Last.Manager->Resume(0);
        ASSERT_TRUE(ServeUntil([&] { return Last.Manager->Downloads.rowCount() == 0; }, 90000));
    } else if (!Rounds.last().Killed) {
        EXPECT_EQ(Rounds.last().ExitCode, 0) << Rounds.last().Output.toStdString();
    }
    EXPECT_EQ(Sha256OfFile(Work.filePath(QStringLiteral("dl/big.bin"))), Sum) << "seed " << Seed;
    EXPECT_TRUE(StateFiles().isEmpty());
    const qint64 Twice = Nginx.BodyBytesSent(QStringLiteral("/crawl/big.bin")) - Size;
    const qint64 Allowed = AllowedRefetch(Rounds, MaxDownloadRate, 1000);
    std::printf("%lld rounds; fetched twice: %lld bytes of %lld allowed (seed %u)\n",
                qint64(Rounds.size()), Twice, Allowed, Seed);
    EXPECT_LE(Twice, Allowed) << "seed " << Seed;
}
// A download the browser reported goes with the browser's session, which lives in memory only:
// the state file keeps where the media came from but no cookie, and a resume after a restart that
// the server refuses for want of the session says so.
TEST_F(UnfinishedDownloads, a_browser_download_resumed_without_its_session_says_why_it_fails) {
    TFaultServer Server;
    ASSERT_TRUE(Server.Running());
    const QString Url = Server.Url(QStringLiteral("size=3000000&stall=-1&cookie=id"));
    {
        TApplication App(UI, Places());
        TMedia Clip = Media(Url, QStringLiteral("clip"), Work.filePath("dl/clip.bin"));
        Clip.Origin = TMedia::orBrowser;
        Clip.PageUrl = QStringLiteral("https://media.example/watch");
        Clip.Session = {Clip.PageUrl, QStringLiteral("Browser/1.0"), QStringLiteral("id=s3cr3t")};
        App.Manager->AddDownload(Clip);
        ASSERT_TRUE(ServeUntil([&] { return Server.Requests().size() >= 3; }));
        App.Exit(true);
    }
    ASSERT_EQ(StateFiles(), QStringList{"clip.Status"});
    QFile State(QDir(Unfinished()).filePath("clip.Status"));
    ASSERT_TRUE(State.open(QIODevice::ReadOnly));
    const QByteArray Saved = State.readAll();
    EXPECT_FALSE(Saved.contains("s3cr3t"));
    EXPECT_TRUE(Saved.contains("Origin = browser")) << Saved.toStdString();

    TApplication Next(UI, Places());
    ASSERT_EQ(Next.Manager->Downloads.rowCount(), 1);
    Next.Manager->Resume(0);
    ASSERT_TRUE(ServeUntil([&] { return Text(Next, 0, M::colStatus) == "Error"; }));
    EXPECT_TRUE(LogTexts(Next.Log).contains(
        "Download failed (403 Forbidden): the server wants the browser's session, which Corvela "
        "does not keep across restarts. Play the media in the browser again to download it "
        "anew: " +
        Url))
        << LogTexts(Next.Log).join('\n').toStdString();
}
} // namespace
