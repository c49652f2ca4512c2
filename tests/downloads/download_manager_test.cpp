/*
 * Runs TDownloadManager end to end against TFaultServer, a local HTTP server whose answers each
 * test picks through the query string of the media URL, such as size, stalls and status code. Each
 * test adds media and then polls with ServeUntil until the expected state appears. It checks the
 * manager's Downloads model, its Completed list, the files under the temporary "dl" folder, or the
 * state files under "data/unfinished". Pause, resume and cancel go through the manager by row
 * index. The fixture's hooks record when the manager window would show and what it would open,
 * instead of doing either.
 */
#include "downloads/completed_store.h"
#include "downloads/display_formats.h"
#include "downloads/download_job.h"
#include "downloads/download_manager.h"
#include "downloads/download_state_file.h"
#include "settings/activity_log.h"
#include "support/engine_run.h"
#include "support/http_servers.h"
#include "support/log_texts.h"
#include "support/temp_places.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <gtest/gtest.h>

namespace {
using M = TDownloadListModel;

class DownloadManager : public testing::Test {
protected:
    void SetUp() override {
        // The server needs python3; without it every test here is skipped rather than failed.
        if (!Server.Running())
            GTEST_SKIP() << "needs python3 for the test server";
        // The C locale keeps size texts such as "0.5 MB" independent of the machine's settings.
        QLocale::setDefault(QLocale::c());
        // Created up front: downloads land in dl and completed records in data/completed.
        QDir().mkpath(Temp.Path("dl"));
        QDir().mkpath(Temp.Path("data/completed"));
        // Both hooks only record their calls, so tests can count window shows and check opened
        // paths.
        Manager.OnShowDLManager = [this] { ++ManagerShown; };
        Manager.OnOpenUrl = [this](const QString& Target) { Opened.append(Target); };
    }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }

    // Size is always 500000, whatever the query asks the server to send. The format extension m4v
    // differs from the mp4 of DestFile, and that matters once a free numbered name has to be
    // found.
    TMedia Media(const QString& Query, const QString& Name = QStringLiteral("clip")) const {
        TMedia M;
        M.Url = Server.Url(Query, Name + ".mp4");
        M.Host = QStringLiteral("127.0.0.1");
        M.FileName = Name;
        M.Ext = QStringLiteral("mp4");
        M.Size = 500000;
        M.Format = {QStringLiteral("video/mp4"), true, QStringLiteral("MPEG-4 Video"),
                    QStringLiteral("m4v")};
        M.DestFile = Temp.Path("dl/" + Name + ".mp4");
        return M;
    }
    // Reads the display text of the Status column, the text compared with "Downloading", "Queued",
    // "Paused" or "Error".
    QString Status(int Row = 0) const {
        return Manager.Downloads.data(Manager.Downloads.index(Row, M::colStatus)).toString();
    }
    QStringList LogTexts() const { return ::LogTexts(Log); }
    // The job's engine, for waiting on what it does.
    TEngineState Engine(int Row = 0) const { return Manager.JobAt(Row)->Downloader->State(); }
    // Waits until the parts of the row's download are laid out and running (its state file then
    // describes them).
    bool PartsRun(int Row = 0) const {
        // The row count is checked first so JobAt is never called for a row that does not exist
        // yet. The state file counts only once HasDownloadState sees parts in it.
        return ServeUntil([&] {
            return Manager.Downloads.rowCount() > Row && Engine(Row) == TEngineState::Running &&
                   HasDownloadState(Manager.JobAt(Row)->StateFileName);
        });
    }
    // The row's status turns to Paused at once, but the engine reaches Paused later, so tests wait
    // on this before touching the job's files.
    bool PausedEngine(int Row = 0) const {
        return ServeUntil([&] { return Engine(Row) == TEngineState::Paused; });
    }

    // Member order matters. Temp comes first because Settings and the manager's paths are built
    // from it. Manager comes last because it takes Settings and Log.
    TTempPlaces Temp;
    TSettings Settings{[](const QString&) {}, Temp.Places()};
    TActivityLog Log;
    TFaultServer Server;
    TDownloadManager Manager{Settings, Log, Temp.Path("data"), Temp.Path("data/completed")};
    int ManagerShown = 0;
    QStringList Opened;
};

TEST_F(DownloadManager, a_media_becomes_a_line_then_a_completed_record) {
    // A fixed clock makes the completed record's file name predictable. Its digits are the year,
    // month, day, hour, minute and second of Now, with no separators.
    Manager.Now = [] { return QDateTime(QDate(2026, 12, 8), QTime(14, 30, 5)); };
    // AddDownload shows the manager once and puts the line into the list before any data arrives.
    Manager.AddDownload(Media(QStringLiteral("size=500000")));
    EXPECT_EQ(ManagerShown, 1);
    ASSERT_EQ(Manager.Downloads.rowCount(), 1);
    const auto* Line = Manager.Downloads.LineOf(Manager.Downloads.JobAt(0));
    EXPECT_EQ(Line->Texts[M::colName], "clip");
    EXPECT_EQ(Line->Texts[M::colSize], "0.5 MB");
    EXPECT_EQ(Line->Texts[M::colCompleted], "0 KB");
    EXPECT_EQ(Line->Texts[M::colProgress], "0 %");
    EXPECT_EQ(Line->Texts[M::colSpeed], "0 KB/s");
    EXPECT_EQ(Line->Texts[M::colElapsed], "00:00:00") << "the first statistics came at once";
    EXPECT_EQ(Line->Texts[M::colStatus], "Downloading");
    EXPECT_EQ(Line->Texts[M::colURL], Media(QStringLiteral("size=500000")).Url);

    // A line leaves Downloads when its job ends, which is the sign used throughout to wait for
    // completion.
    ASSERT_TRUE(ServeUntil([&] { return Manager.Downloads.rowCount() == 0; }));
    // FaultContent(0, N) gives the expected server bytes for an N-byte resource, so matching
    // hashes mean the file is byte-exact.
    EXPECT_EQ(Sha256OfFile(Temp.Path("dl/clip.mp4")), Sha256(FaultContent(0, 500000)));
    ASSERT_EQ(Manager.Completed.Lines().size(), 1);
    EXPECT_EQ(Manager.Completed.Caption(), "Completed (1)");
    const auto& Done = Manager.Completed.Lines()[0];
    EXPECT_EQ(Done[TCompletedListModel::colName], "clip.mp4");
    EXPECT_EQ(Done[TCompletedListModel::colSize], "0.5 MB");
    EXPECT_EQ(Done[TCompletedListModel::colLocation], Temp.Path("dl/clip.mp4"));
    EXPECT_TRUE(QFile::exists(Temp.Path("data/completed/20261208143005.xml")));
    EXPECT_TRUE(LogTexts().isEmpty()) << "a successful download writes no log line";
    // The job object outlives its line for a while, so its release is awaited separately.
    EXPECT_TRUE(ServeUntil([&] { return Manager.JobCount() == 0; }))
        << "the job is released after its end";
}

// Many media at once: with "Downloads at once" set, never more run than it allows, the others
// wait as "Queued" and start as others end; without it, the descriptor limit bounds them the
// same way. Every file completes byte-exact under a name of its own.
TEST_F(DownloadManager, downloads_beyond_the_limit_wait_in_turn_and_all_complete) {
    // Most holds the largest number of rows seen as Downloading at any one dataChanged. QueuedSeen
    // records whether any row ever waited.
    int Most = 0;
    bool QueuedSeen = false;
    QObject::connect(&Manager.Downloads, &QAbstractItemModel::dataChanged, [&] {
        int Running = 0;
        for (int Row = 0; Row < Manager.Downloads.rowCount(); ++Row) {
            Running += Status(Row) == "Downloading";
            QueuedSeen = QueuedSeen || Status(Row) == "Queued";
        }
        Most = std::max(Most, Running);
    });
    // Each round resets both counters and adds Count media of one name, so each needs a file name
    // of its own. It then waits up to 60000 ms for the list to empty.
    const auto Round = [&](int Count, int Size) {
        Most = 0;
        QueuedSeen = false;
        for (int I = 0; I < Count; ++I)
            Manager.AddDownload(Media(QStringLiteral("size=%1").arg(Size)));
        EXPECT_TRUE(ServeUntil([&] { return Manager.Downloads.rowCount() == 0; }, 60000))
            << Manager.Downloads.rowCount() << " left";
    };
    // With a limit of 5 and 30 downloads, the peak must reach exactly 5 and some rows must have
    // been Queued.
    Settings.DownloadsAtOnce = 5;
    Round(30, 300000);
    EXPECT_EQ(Most, 5);
    EXPECT_TRUE(QueuedSeen);
    ASSERT_EQ(Manager.Completed.Lines().size(), 30);
    // All 30 records name different files, yet each file must hold the same 300000 server bytes.
    const QByteArray Want = Sha256(FaultContent(0, 300000));
    for (const auto& Line : Manager.Completed.Lines())
        EXPECT_EQ(Sha256OfFile(Line[TCompletedListModel::colLocation]), Want)
            << Line[TCompletedListModel::colLocation].toStdString();

    // With no set limit, the manager derives one from DescriptorLimit. The value here is 256 plus
    // twice PartsPerDownload + 2, for which RunningLimit must give 2.
    Settings.DownloadsAtOnce = 0;
    Manager.DescriptorLimit = 256 + 2 * (TDownloadSettings::PartsPerDownload + 2);
    EXPECT_EQ(Manager.RunningLimit(), 2);
    Round(8, 200000);
    EXPECT_EQ(Most, 2) << "the descriptors left room for two";
    // Completed still holds the 30 records of the first round, so 30 + 8 gives 38.
    EXPECT_EQ(Manager.Completed.Lines().size(), 38);
    EXPECT_TRUE(LogTexts().isEmpty()) << LogTexts().join('\n').toStdString();
}

TEST_F(DownloadManager, an_existing_file_is_never_overwritten) {
    // The plain name and the first numbered name are both taken, so the download must skip to
    // clip-3. Numbered names take the format's extension m4v rather than mp4.
    Temp.WriteFile("dl/clip.mp4", "keep me");
    Temp.WriteFile("dl/clip-2.m4v", "keep me too");
    Manager.AddDownload(Media(QStringLiteral("size=1000")));
    ASSERT_TRUE(ServeUntil([&] { return Manager.Downloads.rowCount() == 0; }));
    EXPECT_EQ(Sha256OfFile(Temp.Path("dl/clip.mp4")), Sha256("keep me"));
    EXPECT_EQ(Sha256OfFile(Temp.Path("dl/clip-2.m4v")), Sha256("keep me too"));
    EXPECT_EQ(Sha256OfFile(Temp.Path("dl/clip-3.m4v")), Sha256(FaultContent(0, 1000)))
        << "the next free name, with the format's extension";
}

TEST_F(DownloadManager, pause_then_resume_then_complete) {
    // The query makes the server stall, so the job is still running when the test pauses it.
    Manager.AddDownload(Media(QStringLiteral("size=600000&stall=3&times=10")));
    ASSERT_TRUE(PartsRun());
    Manager.Pause(0);
    EXPECT_EQ(Status(), "Paused");
    ASSERT_TRUE(PausedEngine());
    // Pausing leaves a state file named after the media in data/unfinished. It is removed again
    // once the download finishes.
    EXPECT_TRUE(HasDownloadState(Temp.Path("data/unfinished/clip.Status")));
    Manager.Resume(0);
    EXPECT_EQ(Status(), "Downloading");
    // On timeout, the message shows the engine's state, the bytes received and the failure detail.
    // That tells a stalled resume from a failed one.
    ASSERT_TRUE(ServeUntil([&] { return Manager.Downloads.rowCount() == 0; }, 20000))
        << Status().toStdString() << ", engine " << int(Engine()) << ", "
        << Manager.JobAt(0)->Downloader->TotalReceived << " bytes, "
        << Manager.JobAt(0)->Downloader->FailureDetail().toStdString();
    EXPECT_EQ(Sha256OfFile(Temp.Path("dl/clip.mp4")), Sha256(FaultContent(0, 600000)));
    EXPECT_EQ(Manager.Completed.Lines().size(), 1);
    EXPECT_FALSE(QFile::exists(Temp.Path("data/unfinished/clip.Status")))
        << "a finished download is not listed again at the next start";
}

TEST_F(DownloadManager, resuming_a_running_download_is_refused_with_a_log_line) {
    Manager.AddDownload(Media(QStringLiteral("size=600000&stall=3&times=10")));
    ASSERT_TRUE(PartsRun());
    Manager.Resume(0);
    EXPECT_EQ(Status(), "Downloading");
    ASSERT_FALSE(LogTexts().isEmpty());
    EXPECT_TRUE(LogTexts().last().startsWith("Exception: Unable to resume download. EFOpenError: "))
        << LogTexts().last().toStdString();
    // Cancel stops the still-running job before the fixture tears down the server and the folders.
    Manager.Cancel(0);
}

TEST_F(DownloadManager, cancel_of_a_paused_job_removes_line_file_and_state) {
    Manager.AddDownload(Media(QStringLiteral("size=600000&stall=3&times=10")));
    ASSERT_TRUE(PartsRun());
    Manager.Pause(0);
    ASSERT_TRUE(PausedEngine());
    // Cancelling a paused job removes its row at once, together with the partial file and the
    // state file. The job object itself is released later.
    Manager.Cancel(0);
    EXPECT_EQ(Manager.Downloads.rowCount(), 0);
    EXPECT_FALSE(QFile::exists(Temp.Path("dl/clip.mp4")));
    EXPECT_FALSE(QFile::exists(Temp.Path("data/unfinished/clip.Status")));
    EXPECT_TRUE(ServeUntil([&] { return Manager.JobCount() == 0; }));
    EXPECT_EQ(Manager.Completed.Caption(), "Completed (0)");
}

TEST_F(DownloadManager, cancel_while_running_ignores_what_comes_later) {
    Manager.AddDownload(Media(QStringLiteral("size=600000&stall=1&times=10")));
    ASSERT_TRUE(PartsRun());
    Manager.Cancel(0);
    // Nothing is asserted until the stalled parts have had time to answer. A late answer that
    // revived the row or wrote the file would then be caught.
    ServeFor(1500); // the stalled parts would have answered by now
    EXPECT_EQ(Manager.Downloads.rowCount(), 0);
    EXPECT_FALSE(QFile::exists(Temp.Path("dl/clip.mp4")));
    EXPECT_TRUE(Manager.Completed.Lines().isEmpty());
}

TEST_F(DownloadManager, a_failed_download_says_error) {
    // The server answers 404. The row stays in the list with status Error instead of leaving it.
    Manager.AddDownload(Media(QStringLiteral("size=10&status=404")));
    ASSERT_TRUE(ServeUntil([&] { return Status() == "Error"; }));
    EXPECT_TRUE(LogTexts().last().startsWith("Download failed (404 Not Found): http://"));
    EXPECT_EQ(Manager.Downloads.index(0, M::colStatus).data(Qt::ToolTipRole).toString(),
              "Download failed (404 Not Found)")
        << "the Status column tells why";
    EXPECT_TRUE(Manager.Completed.Lines().isEmpty());
}

TEST_F(DownloadManager, two_jobs_of_one_name_keep_separate_state_files) {
    // Two media of one name but different sizes run together. Each must get its own destination
    // and its own state file.
    Manager.AddDownload(Media(QStringLiteral("size=600000&stall=3&times=20")));
    Manager.AddDownload(Media(QStringLiteral("size=600001&stall=3&times=20")));
    ASSERT_TRUE(PartsRun(0));
    ASSERT_TRUE(PartsRun(1));
    Manager.Pause(0);
    Manager.Pause(1);
    ASSERT_TRUE(PausedEngine(0));
    ASSERT_TRUE(PausedEngine(1));
    // The second state file takes the same numbered name as its destination file, clip-2.
    EXPECT_TRUE(QFile::exists(Temp.Path("data/unfinished/clip.Status")));
    EXPECT_TRUE(QFile::exists(Temp.Path("data/unfinished/clip-2.Status")));
    EXPECT_TRUE(QFile::exists(Temp.Path("dl/clip-2.m4v"))) << "the second file took the next name";
}

TEST_F(DownloadManager, the_completed_list_follows_the_files) {
    // Media with an empty query serve only as record contents; none of them is downloaded here.
    TMedia Kept = Media(QString());
    // Kept's file exists and Gone's does not. The name "A & B" checks that the ampersand survives
    // the XML round trip.
    Kept.DestFile = Temp.WriteFile("dl/kept.mp4", "x");
    Kept.FileName = QStringLiteral("A & B");
    TMedia Gone = Media(QString());
    Gone.DestFile = Temp.Path("dl/gone.mp4");
    const QDateTime When(QDate(2026, 12, 8), QTime(9, 0, 0));
    ASSERT_TRUE(WriteCompletedXml(Temp.Path("data/completed"), Kept, When));
    ASSERT_TRUE(WriteCompletedXml(Temp.Path("data/completed"), Gone, When.addSecs(1)));
    // One record is cut short. Another has a non-numeric date and size but names an existing file.
    Temp.WriteFile("data/completed/20261208090002.xml", "<completed><name>broken");
    Temp.WriteFile("data/completed/20261208090003.xml",
                   "<completed><name>odd.mp4</name><date>someday</date><size>big</size>"
                   "<location>" +
                       Kept.DestFile.toUtf8() + "</location></completed>");
    // Of the four records, the one for a missing file is deleted and the broken one is logged and
    // skipped. The other two are listed with their texts kept as written.
    Manager.LoadCompleted();
    ASSERT_EQ(Manager.Completed.Lines().size(), 2) << LogTexts().join('\n').toStdString();
    EXPECT_EQ(Manager.Completed.Lines()[0][TCompletedListModel::colName], "A & B.mp4");
    EXPECT_EQ(Manager.Completed.Lines()[1][TCompletedListModel::colDate], "someday");
    EXPECT_EQ(Manager.Completed.Lines()[1][TCompletedListModel::colSize], "big");
    EXPECT_FALSE(QFile::exists(Temp.Path("data/completed/20261208090001.xml")))
        << "the record of a file removed by other means is dropped";
    EXPECT_TRUE(LogTexts().contains("Unable to read completed record: " +
                                    Temp.Path("data/completed/20261208090002.xml")));

    // OpenFile hands the record's file path to OnOpenUrl. OpenFolder hands over the file's folder
    // with a trailing separator.
    Manager.OpenFile(0);
    Manager.OpenFolder(0);
    EXPECT_EQ(Opened, (QStringList{Kept.DestFile, Temp.Path("dl") + QDir::separator()}));
    // Deleting the file removes every record that names it, here both listed lines.
    Manager.DeleteFile(0);
    EXPECT_FALSE(QFile::exists(Kept.DestFile));
    EXPECT_EQ(Manager.Completed.Caption(), "Completed (0)")
        << "both records named the deleted file";
}

TEST_F(DownloadManager, a_name_from_the_network_stays_in_the_folder) {
    TMedia Evil = Media(QStringLiteral("size=1000"));
    // The name holds path separators and a control character. Each is replaced by an underscore,
    // giving ".._.._etc_x_y.mp4" inside dl.
    Evil.FileName = QStringLiteral("../../etc/x\x01y");
    Manager.AddDownload(Evil);
    ASSERT_TRUE(ServeUntil([&] { return Manager.Downloads.rowCount() == 0; }));
    EXPECT_TRUE(QFile::exists(Temp.Path("dl/.._.._etc_x_y.mp4")))
        << QDir(Temp.Path("dl")).entryList().join(' ').toStdString();
}

TEST_F(DownloadManager, a_resume_with_nothing_left_completes_the_job) {
    Manager.AddDownload(Media(QStringLiteral("size=600000&stall=3&times=10")));
    ASSERT_TRUE(PartsRun());
    // Waiting for ten requests makes sure every part has been asked for before the pause.
    ASSERT_TRUE(ServeUntil([&] { return Server.Requests().size() == 10; })) << "all ten parts";
    Manager.Pause(0);
    ASSERT_TRUE(PausedEngine());
    // Meanwhile the file was completed by other means, and its state file says so.
    TDownloadState State = LoadDownloadState(Temp.Path("data/unfinished/clip.Status"));
    // Setting each part's DataCount to its full PartLength marks every part finished in the state
    // file. The file on disk is then filled with the expected bytes to match.
    for (TPartState& Part : State.Parts)
        Part.DataCount = PartLength(Part, State.ContentLength);
    SaveDownloadState(Temp.Path("data/unfinished/clip.Status"), State);
    QFile File(Temp.Path("dl/clip.mp4"));
    ASSERT_TRUE(File.open(QIODevice::WriteOnly));
    File.write(FaultContent(0, 600000));
    File.close();
    // The request count is taken so the resume can be shown to finish without one further request
    // to the server.
    const int Requests = int(Server.Requests().size());
    Manager.Resume(0);
    ASSERT_TRUE(ServeUntil([&] { return Manager.Downloads.rowCount() == 0; }));
    EXPECT_EQ(Server.Requests().size(), Requests);
    EXPECT_EQ(Manager.Completed.Lines().size(), 1) << "code 0 completes like 200";
}

TEST_F(DownloadManager, a_completed_folder_that_cannot_be_read_keeps_the_list) {
    // A second manager whose completed folder does not exist; loading logs one line and leaves its
    // list empty.
    TDownloadManager Lost(Settings, Log, Temp.Path("data"), Temp.Path("nowhere"));
    Lost.LoadCompleted();
    EXPECT_EQ(LogTexts(), QStringList{"Unable to read completed files"});
    EXPECT_EQ(Lost.Completed.Caption(), "Completed (0)");
}

TEST_F(DownloadManager, commands_without_a_selection_do_nothing) {
    // Row -1 stands for no selection and row 3 for a row that does not exist. No command may open
    // anything or write to the log.
    Manager.Pause(-1);
    Manager.Resume(-1);
    Manager.Cancel(-1);
    Manager.OpenFile(-1);
    Manager.OpenFolder(3);
    Manager.DeleteFile(-1);
    EXPECT_TRUE(Opened.isEmpty());
    EXPECT_TRUE(Log.Entries().isEmpty());
}
} // namespace
