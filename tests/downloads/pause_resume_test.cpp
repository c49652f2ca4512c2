/*
 * Exercises pausing, resuming and crash recovery of the multipart downloader through its state
 * file, against the local test server and, when installed, a local web server with a throttled
 * path. Most tests start an engine, let it run until a condition holds, pause it or drop it,
 * inspect the saved state with LoadDownloadState, then resume a new or the same engine from that
 * file with the output opened for writing in place. Hand-made state files and ones taken from the
 * audit fixtures check how resume treats refusals, changed lengths, broken files and offsets past
 * 2^31. The server's logged ranges and the final file's SHA-256 are compared with the source.
 */
#include "downloads/download_errors.h"
#include "downloads/download_state_file.h"
#include "support/download_rig.h"
#include "support/kill_rounds.h"
#include "support/netns_lab.h"

#include <QFile>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <algorithm>
#include <gtest/gtest.h>

namespace {
class PauseResume : public testing::Test, public TDownloadRig {
protected:
    void SetUp() override {
        if (!Server.Running())
            GTEST_SKIP() << "needs python3 for the test server";
    }
    // The output opens with fmOpenWrite, not the fmCreate used to start, so the bytes already
    // saved stay in place; the state file name must be set first, since Resume throws without one,
    // as state_file_names shows.
    void Resume(TMultipartHttpDownloader& Into) {
        Into.SetStateFileName(StateFile());
        Into.FileStream = std::make_unique<TFileStream>(Out(), TFileStream::fmOpenWrite);
        Into.Resume();
    }
    // nginx serving a random file of Size bytes as big.bin (and /slow/big.bin at 2 MB/s).
    bool StartNginx(qint64 Size) {
        if (!WriteRandomFile(Root.filePath(QStringLiteral("big.bin")), Size))
            return false;
        QFile::setPermissions(Root.path(), QFile::Permissions(0x7755));
        Nginx = std::make_unique<TLocalNginx>(Root.path());
        // False when the server did not start, and the caller then skips.
        return Nginx->Running();
    }
    QByteArray Source() const { return Sha256OfFile(Root.filePath(QStringLiteral("big.bin"))); }

    TFaultServer Server;
    QTemporaryDir Root;
    std::unique_ptr<TLocalNginx> Nginx;
};

TEST_F(PauseResume, pause_writes_the_state_and_resume_asks_only_for_what_is_missing) {
    if (!StartNginx(80 * 1024 * 1024))
        GTEST_SKIP() << "needs nginx";
    Engine.URL = Nginx->Url(QStringLiteral("/slow/big.bin"));
    Engine.FileStream = std::make_unique<TFileStream>(Out(), TFileStream::fmCreate);
    Engine.Start();
    // Each connection gets 2 MB/s: no part of 8 MB is complete when each has brought something.
    ASSERT_TRUE(ServeUntil([&] {
        return Engine.Parts().size() >= 10 &&
               std::all_of(Engine.Parts().begin(), Engine.Parts().end(),
                           [](const auto& Part) { return Part->DataCount > 0; });
    }));
    Engine.Pause();
    Engine.FileStream.reset();
    const TEngineOutcome Paused = Events.Wait();
    ASSERT_EQ(Paused.Code, roPaused);
    EXPECT_EQ(Paused.Reason, "Transfert paused");
    // Every part holds data and at least one is unfinished, so the resume must skip some parts and
    // continue others.
    const TDownloadState State = LoadDownloadState(StateFile());
    ASSERT_GE(State.Parts.size(), 10) << "ten parts, and those that took over the ends of others";
    EXPECT_EQ(State.ContentLength, 80 * 1024 * 1024);
    qint64 Saved = 0;
    int Unfinished = 0;
    for (const TPartState& Part : State.Parts) {
        EXPECT_GT(Part.DataCount, 0);
        Unfinished += !PartFinished(Part, State.ContentLength);
        Saved += Part.DataCount;
    }
    ASSERT_GT(Unfinished, 0) << "paused while parts were running";
    // The log's length before the resume marks where the new engine's requests begin.
    const qsizetype LogBefore = Nginx->AccessLog().size();

    TMultipartHttpDownloader Fresh; // a new engine, from the state file alone
    TEngineRun FreshRun(Fresh);
    Resume(Fresh);
    // TotalReceived is restored from the state file by Resume itself, before any request goes out.
    EXPECT_EQ(Fresh.TotalReceived, Saved) << "the percentage goes on where it stopped";
    const TEngineOutcome End = FreshRun.Wait(60000);
    ASSERT_EQ(End.Code, 200);
    EXPECT_EQ(Sha256OfFile(Out()), Source());
    const QByteArray Log = Nginx->AccessLog().mid(LogBefore);
    for (const TPartState& Part : State.Parts) {
        if (PartFinished(Part, State.ContentLength)) {
            EXPECT_FALSE(
                Log.contains(QStringLiteral("range=bytes=%1-").arg(Part.StartOffset).toLatin1()))
                << "a finished part is not asked again";
            continue;
        }
        // An unfinished part is asked from its first missing byte to its end: a part 1000-1999
        // with 300 bytes saved asks bytes=1300-1999.
        const QByteArray Asked = QStringLiteral("range=bytes=%1-%2")
                                     .arg(Part.StartOffset + Part.DataCount)
                                     .arg(Part.EndOffset)
                                     .toLatin1();
        EXPECT_TRUE(Log.contains(Asked)) << Asked.constData() << "\n" << Log.constData();
    }
}

TEST_F(PauseResume, random_pauses_in_cycles_end_byte_exact) {
    if (!StartNginx(16 * 1024 * 1024))
        GTEST_SKIP() << "needs nginx";
    Engine.URL = Nginx->Url(QStringLiteral("/slow/big.bin"));
    Engine.FileStream = std::make_unique<TFileStream>(Out(), TFileStream::fmCreate);
    Engine.Start();
    TEngineOutcome End;
    // A seeded generator gives the same pause moments for the same seed, so a failing run can be
    // replayed.
    QRandomGenerator Moments(KillRoundSeed());
    for (int Cycle = 0; Cycle < 12; ++Cycle) {
        // Each cycle runs for 100 to 600 ms before pausing, and stops the loop if the download
        // ended meanwhile.
        End = Events.Wait(int(Moments.bounded(100, 600)));
        if (End.Ended)
            break;
        Engine.Pause();
        End = Events.Wait();
        // The pause may land during the probe, while the parts run, or after the last byte; the
        // branches below handle each.
        ASSERT_TRUE(End.Code == roPaused || End.Code == ccAborted || End.Code == roDone)
            << End.Code;
        // A pause during the probe leaves no state file, as
        // a_pause_during_the_probe_ends_it_without_a_state_file checks, so there is nothing to
        // resume and the cycle starts over with a truncated file.
        if (End.Code == 3) { // paused before the parts began: start again
            Engine.FileStream = std::make_unique<TFileStream>(Out(), TFileStream::fmCreate);
            Engine.Start();
            continue;
        }
        if (End.Code == 200)
            break;
        Resume(Engine);
    }
    if (!End.Ended || End.Code != 200)
        End = Events.Wait(60000);
    // 0 is what a resume with nothing left reports, as the next test shows.
    ASSERT_TRUE(End.Code == 200 || End.Code == 0) << End.Code;
    EXPECT_EQ(Sha256OfFile(Out()), Source());
}

TEST_F(PauseResume, a_resume_with_nothing_left_reports_0_at_once) {
    ASSERT_EQ(Download(Server.Url(QStringLiteral("size=100000"))).Code, 200);
    Engine.Pause(); // on a finished download: writes the same complete state
    ASSERT_EQ(Events.Wait().Code, roPaused);
    // The request count before the resume, which must add none.
    const int Before = int(Server.Requests().size());
    Resume(Engine);
    const TEngineOutcome End = Events.Wait();
    EXPECT_EQ(End.Code, 0);
    EXPECT_EQ(End.Reason, "OK");
    EXPECT_EQ(Server.Requests().size(), Before);
    EXPECT_EQ(Sha256OfFile(Out()), Sha256(FaultContent(0, 100000)));
}

TEST_F(PauseResume, a_pause_during_the_probe_ends_it_without_a_state_file) {
    Engine.URL = Server.Url(QStringLiteral("size=1000&stallhead=5"));
    Engine.FileStream = std::make_unique<TFileStream>(Out(), TFileStream::fmCreate);
    Engine.Start();
    // The pause comes once the probe's request is logged and before its answer.
    ASSERT_TRUE(ServeUntil([&] { return Server.Requests().size() == 1; }));
    Engine.Pause();
    const TEngineOutcome End = Events.Wait();
    EXPECT_EQ(End.Code, 3);
    EXPECT_EQ(End.Reason, "Download failed");
    EXPECT_FALSE(QFile::exists(StateFile()));
}

TEST_F(PauseResume, a_pause_while_the_probe_waits_to_try_again_ends_it_the_same_way) {
    // A 503 with a 5000 ms retry delay keeps the probe waiting; waiting only 2000 ms for the end
    // shows the pause cuts that wait short.
    Engine.Retries.RetryDelayMs = 5000;
    Engine.URL = Server.Url(QStringLiteral("size=1000&status=503"));
    Engine.FileStream = std::make_unique<TFileStream>(Out(), TFileStream::fmCreate);
    Engine.Start();
    ASSERT_TRUE(ServeUntil([&] { return !Events.Displayed.filter("Trying again").isEmpty(); }));
    Engine.Pause();
    const TEngineOutcome End = Events.Wait(2000);
    EXPECT_EQ(End.Code, ccAborted);
    EXPECT_FALSE(QFile::exists(StateFile()));
}

// While the parts run, the state file is kept up to date with what is on the disk; after a crash
// (the engine gone without a pause) the next engine goes on from it, and counts that the file
// does not hold (a disk that lost the end of the file) are fetched again.
TEST_F(PauseResume, a_checkpoint_survives_a_crash_and_vouches_only_for_what_is_on_the_disk) {
    const QString Url = Server.Url(QStringLiteral("size=600000&stall=-1&after=4&times=7"));
    qint64 Written = 0;
    {
        TMultipartHttpDownloader Crashing;
        TEngineRun Run(Crashing);
        Crashing.URL = Url;
        Crashing.SetStateFileName(StateFile());
        Crashing.FileStream = std::make_unique<TFileStream>(Out(), TFileStream::fmCreate);
        Crashing.Start();
        ASSERT_TRUE(ServeUntil([&] { return Crashing.TotalReceived >= 180000; }))
            << "the first three parts; the others stall";
        // The checkpoint writes the state file now; leaving the block destroys the engine with no
        // pause and no final write.
        ASSERT_TRUE(Crashing.Checkpoint());
        Written = Crashing.TotalReceived;
    } // gone without a word: no pause, no state written at the end
    // Free connections take over the stalled parts: what a part vouches for lies in its own
    // range, which need not follow the part before it.
    const TDownloadState State = LoadDownloadState(StateFile());
    // The file is cut to Kept bytes below, and a part's trusted bytes are those it vouches for
    // below that cut, clamped to 0 and its count: a part from 60001 vouching 60000 keeps 100000 -
    // 60001 = 39999, and one from 120002 keeps none.
    constexpr qint64 Kept = 100000;
    qint64 Saved = 0, Trusted = 0;
    QFile File(Out());
    ASSERT_TRUE(File.open(QIODevice::ReadWrite));
    for (const TPartState& Part : State.Parts) {
        Saved += Part.DataCount;
        Trusted += qBound<qint64>(0, Kept - Part.StartOffset, Part.DataCount);
        ASSERT_TRUE(File.seek(Part.StartOffset));
        EXPECT_EQ(File.read(Part.DataCount), FaultContent(Part.StartOffset, Part.DataCount))
            << "what part " << Part.StartOffset << "- vouches for is there";
    }
    // The checkpoint holds exactly what the engine had counted when it was taken.
    EXPECT_EQ(Saved, Written);
    ASSERT_TRUE(File.resize(Kept)); // the disk kept less than the state file says
    File.close();

    Resume(Engine);
    EXPECT_EQ(Engine.TotalReceived, Trusted) << "only the vouched bytes the file holds are trusted";
    ASSERT_EQ(Events.Wait(20000).Code, 200);
    EXPECT_EQ(Sha256OfFile(Out()), Sha256(FaultContent(0, 600000)));
}

// The audit's state files, pointed at this test's servers.
class AuditStateFiles : public PauseResume {
protected:
    void Place(const QString& Name, const QString& Url) {
        // Reads an audit state file, replaces every URL that the pattern matches with the given
        // one, writes the result as this test's state file, and writes a 400000-byte output so the
        // counts fall within the file's length.
        QFile Input(QStringLiteral(CORVELA_TEST_FIXTURES "/audit/statefile/") + Name);
        ASSERT_TRUE(Input.open(QIODevice::ReadOnly));
        QString Text = QString::fromUtf8(Input.readAll());
        Text.replace(QRegularExpression(QStringLiteral("http://127\\.0\\.0\\.1:\\d+/[^\\r\\n]*")),
                     Url);
        QFile Output(StateFile());
        ASSERT_TRUE(Output.open(QIODevice::WriteOnly));
        Output.write(Text.toUtf8());
        QFile Partial(Out());
        ASSERT_TRUE(Partial.open(QIODevice::WriteOnly));
        Partial.write(QByteArray(400000, '\0')); // the counts are on the disk
    }
};

TEST_F(AuditStateFiles, lasting_refusals_end_a_resumed_download) {
    // One part whose count is past the end of the file: 416 does not change by asking again.
    Place("single_part_datacount_past_end_416_forever.Status", Server.Url("size=200000", "f.bin"));
    Resume(Engine);
    TEngineOutcome End = Events.Wait(5000);
    EXPECT_EQ(End.Code, 416);
    // Two parts of a resource that is gone.
    Place("multipart_url_404_retries_forever.Status",
          Server.Url("size=1000&status=404", "gone.bin"));
    Resume(Engine);
    End = Events.Wait(5000);
    EXPECT_EQ(End.Code, 404);
    EXPECT_EQ(End.Reason, "Not Found");
}

TEST_F(AuditStateFiles, a_length_that_changed_starts_again_and_ends_byte_exact) {
    // 10 000 parts declaring 10 000 bytes of a resource of 200 000: every part is stopped, the
    // event loop is busy with them for a while, and the download starts afresh.
    if (!StartNginx(200000))
        GTEST_SKIP() << "needs nginx";
    Place("p10k_length_mismatch_freshstart_stall.Status", Nginx->Url(QStringLiteral("/big.bin")));
    // The failure message carries the last 40 displayed lines, showing where the restart went
    // wrong.
    Resume(Engine);
    const TEngineOutcome End = Events.Wait(60000);
    EXPECT_EQ(End.Code, roDone)
        << End.Reason.toStdString() << "\n"
        << Events.Displayed.mid(Events.Displayed.size() - 40).join('\n').toStdString();
    EXPECT_EQ(Sha256OfFile(Out()), Source());
}

TEST_F(PauseResume, a_broken_state_file_is_refused_before_anything_is_asked_or_written) {
    QFile State(StateFile());
    ASSERT_TRUE(State.open(QIODevice::WriteOnly));
    // PartCount says 2 but only PART_0 follows, so Resume throws before any request or write.
    State.write(("[GLOBAL]\nUrl=" + Server.Url(QStringLiteral("size=1000")) +
                 "\nContentLength=1000\nPartCount=2\n[PART_0]\nStartOffset=0\nEndOffset=500\n"
                 "DataCount=0\n")
                    .toUtf8());
    State.close();
    QFile Existing(Out());
    ASSERT_TRUE(Existing.open(QIODevice::WriteOnly));
    Existing.write("earlier bytes");
    Existing.close();
    EXPECT_THROW(Resume(Engine), EStateFileError);
    // Gives a stray request time to reach the server's log.
    ServeFor(200);
    EXPECT_TRUE(Server.Requests().isEmpty());
    // The engine's stream is released before the file is read back unchanged.
    Engine.FileStream.reset();
    QFile After(Out());
    ASSERT_TRUE(After.open(QIODevice::ReadOnly));
    EXPECT_EQ(After.readAll(), "earlier bytes");
}

TEST_F(PauseResume, state_file_names) {
    TMultipartHttpDownloader Bare;
    EXPECT_THROW(
        {
            try {
                Bare.Pause();
            } catch (const Exception& Error) {
                EXPECT_STREQ(Error.what(),
                             "TMultipartHttpDownloader.Pause: No file name specified");
                throw;
            }
        },
        Exception);
    try {
        Bare.Resume();
        FAIL();
    } catch (const Exception& Error) {
        EXPECT_STREQ(Error.what(), "TMultipartHttpDownloader.Resume: No file name specified");
    }
    // A bare name gains the current directory prefix, with the platform's separator; a full path
    // is kept as it is.
    Bare.SetStateFileName(QStringLiteral("x.Status"));
#ifdef _WIN32
    EXPECT_EQ(Bare.StateFileName(), ".\\x.Status");
#else
    EXPECT_EQ(Bare.StateFileName(), "./x.Status");
#endif
    Bare.SetStateFileName(QStringLiteral("/data/x.Status"));
    EXPECT_EQ(Bare.StateFileName(), "/data/x.Status");
}

TEST_F(PauseResume, offsets_beyond_two_gibibytes_are_exact) {
    // A 3 GiB resource whose parts are all saved complete but for the last 1000 bytes.
    const qint64 Size = 3221225572;
    const QString Url = Server.Url(QStringLiteral("size=%1").arg(Size));
    TDownloadState State;
    State.Url = Url;
    State.ContentLength = Size;
    // The same layout as LayOutParts: parts of Size / 10 bytes plus one, each starting one past
    // the previous end, the last ending at the length; only the last is 1000 bytes short.
    const qint64 PartSize = Size / 10;
    qint64 Cursor = 0;
    for (int I = 0; I < 10; ++I) {
        TPartState Part{Cursor, I < 9 ? Cursor + PartSize : Size, 0, Url};
        Part.DataCount = PartLength(Part, Size) - (I == 9 ? 1000 : 0);
        State.Parts.append(Part);
        Cursor += PartSize + 1;
    }
    SaveDownloadState(StateFile(), State);
    {
        QFile Sparse(Out());
        ASSERT_TRUE(Sparse.open(QIODevice::WriteOnly));
        // Resizing gives the file the saved length without writing it, so resume trusts every
        // saved count.
        ASSERT_TRUE(Sparse.resize(Size - 1000));
    }
    Resume(Engine);
    const TEngineOutcome End = Events.Wait();
    ASSERT_EQ(End.Code, 200);
    // The one request is for the last 1000 bytes, its end naming the length as a last range does.
    EXPECT_EQ(TDownloadRig::Ranges(Server),
              QStringList{QStringLiteral("bytes=%1-%2").arg(Size - 1000).arg(Size)});
    QFile Result(Out());
    ASSERT_TRUE(Result.open(QIODevice::ReadOnly));
    EXPECT_EQ(Result.size(), Size);
    ASSERT_TRUE(Result.seek(Size - 1000));
    EXPECT_EQ(Result.read(1000), FaultContent(Size - 1000, 1000));
}
} // namespace
