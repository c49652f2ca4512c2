/*
 * Runs the downloads behind the manager's two lists. Each job is a TDownloadSettings owned by
 * Jobs, and Downloads keys its line by the job's address. Completed is rebuilt from the record
 * files in CompletedFolder. A new download either starts or waits in dsQueued, depending on
 * RunningLimit. Whenever a download ends, pauses or is cancelled, StartQueuedSoon later starts
 * queued ones in list order. Unfinished downloads live as .Status files in UnfinishedFolder, where
 * LoadUnfinished finds them again. Jobs are freed only through Release, from the event loop, so
 * code that still holds a job can use it after its line is gone.
 */
#include "downloads/download_manager.h"

#include "common/safe_file_name.h"
#include "downloads/completed_store.h"
#include "downloads/display_formats.h"
#include "downloads/download_errors.h"
#include "downloads/download_state_file.h"
#include "settings/activity_log.h"
#include "settings/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>
#include <algorithm>
#include <numeric>

namespace {
// Builds a completed line from a record. The date is reformatted when it parses, and the size is
// shown in megabytes when it is an integer.
TCompletedListModel::TLine LineOf(const TCompletedRecord& Record) {
    const auto When = ParseDateTime(Record.Date);
    bool SizeOk = false;
    const qint64 Size = Record.Size.toLongLong(&SizeOk);
    // A value that does not convert is shown as it was written.
    return {Record.Name, When ? FormatDateTime(*When) : Record.Date,
            SizeOk ? FormatMegabytes(Size) : Record.Size, Record.Location, Record.Url};
}
} // namespace

// UnfinishedFolder is declared before the DataFolder member, so it is initialized first and reads
// the parameter before that parameter is moved out.
TDownloadManager::TDownloadManager(TSettings& Settings, TActivityLog& Log, QString DataFolder,
                                   QString CompletedFolder, QObject* Parent)
    : QObject(Parent), UnfinishedFolder(QDir(DataFolder).filePath(QStringLiteral("unfinished"))),
      Settings(Settings), Log(Log), DataFolder(std::move(DataFolder)),
      CompletedFolder(std::move(CompletedFolder)) {
    // Every line that leaves the download list, whether finished or cancelled, makes the completed
    // list reread its records.
    connect(&Downloads, &TDownloadListModel::LineRemoved, this, &TDownloadManager::LoadCompleted);
}

TDownloadManager::~TDownloadManager() = default;

TDownloadSettings* TDownloadManager::JobAt(int Row) const {
    // Turns the model's untyped key back into the job. A row out of range gives null.
    return static_cast<TDownloadSettings*>(const_cast<void*>(Downloads.JobAt(Row)));
}

// Two jobs of the same name keep separate state files, and a file nobody could read stays.
QString TDownloadManager::FreeStateFile(const QString& FileName) const {
    // A path counts as taken if another job in memory has already claimed it, even when its file
    // is not written yet, or if the file is on disk.
    const auto Taken = [this](const QString& Path) {
        for (const auto& Job : Jobs)
            if (Job->StateFileName == Path)
                return true;
        return QFile::exists(Path);
    };
    // A name typed in the save-to dialog may hold separators; the state file stays in its folder.
    const QString Name = SafeFileNamePart(FileName);
    QString Path = QDir(UnfinishedFolder).filePath(Name + QStringLiteral(".Status"));
    // For example, "clip" tries clip.Status, then clip-2.Status, then clip-3.Status, until one is
    // free.
    for (int N = 2; Taken(Path); ++N)
        Path = QDir(UnfinishedFolder).filePath(QStringLiteral("%1-%2.Status").arg(Name).arg(N));
    return Path;
}

// The job gets the manager's folders, clock and checkpoint interval before it is returned, so it
// has them before it adds its line or starts.
TDownloadSettings* TDownloadManager::NewJob(const TMedia& Media) {
    Jobs.push_back(std::make_unique<TDownloadSettings>(Media, Settings.Proxy, Log));
    TDownloadSettings* Job = Jobs.back().get();
    Job->DataFolder = DataFolder;
    Job->CompletedFolder = CompletedFolder;
    Job->Now = Now;
    Job->Downloader->CheckpointMs = CheckpointMs;
    // A finished job is only scheduled for release; Release never frees it on the spot.
    Job->OnFinished = [this](TDownloadSettings* Done) { Release(Done); };
    // Any end, success or failure, frees a running slot, so queued downloads get a turn.
    Job->OnEnded = [this](const TMedia& Media, const QString& Failure) {
        StartQueuedSoon();
        if (OnDownloadEnded)
            OnDownloadEnded(Media, Failure);
    };
    return Job;
}

void TDownloadManager::AddDownload(const TMedia& Media) {
    if (OnShowDLManager)
        OnShowDLManager();
    TDownloadSettings* Job = nullptr;
    const int Limit = RunningLimit();
    const bool Wait = Limit > 0 && Running() >= Limit; // counted before the new job is one
    try {
        Job = NewJob(Media);
        // A failure here is only logged; the download still goes ahead.
        if (!QDir().mkpath(UnfinishedFolder))
            Log.AddLog(QStringLiteral("Can not create folder: ") + UnfinishedFolder, lkError);
        // The state file's name is chosen before the line is added or the job started.
        Job->StateFileName = FreeStateFile(Media.FileName);
        Job->AddLine(Downloads);
        if (Wait)
            Job->Queue();
        else
            Job->StartDownload();
    } catch (...) {
        Log.AddLog(QStringLiteral("Exception: AddDownload"), lkError);
        if (Job) // no transfer will change the line any more
            Job->SetStatus(dsError);
    }
}

void TDownloadManager::LoadUnfinished() {
    // In the order they were first listed: the last writes (the exit's pauses) end in any order.
    QFileInfoList Files =
        QDir(UnfinishedFolder).entryInfoList({QStringLiteral("*.Status")}, QDir::Files, QDir::Name);
    QList<qint64> Added;
    for (const QFileInfo& File : Files)
        Added.append(StateAddedMs(File.absoluteFilePath()));
    // Sorts file indexes by their Added time. The sort is stable, so files with equal times keep
    // the name order of the listing.
    QList<qsizetype> Order(Files.size());
    std::iota(Order.begin(), Order.end(), 0);
    std::stable_sort(Order.begin(), Order.end(),
                     [&Added](qsizetype A, qsizetype B) { return Added[A] < Added[B]; });
    for (const qsizetype Index : Order) {
        const QFileInfo& File = Files[Index];
        const QString Path = File.absoluteFilePath();
        const auto Media = LoadStateMedia(Path);
        if (!Media) {
            Log.AddLog(QStringLiteral("Unable to read the state file: ") + Path, lkError);
            continue;
        }
        // Without a readable download state, the media's own size is shown and nothing counts as
        // received.
        qint64 Length = Media->Size;
        qint64 Received = 0;
        if (HasDownloadState(Path)) {
            try {
                const TDownloadState State = LoadDownloadState(Path);
                Length = State.ContentLength;
                for (const TPartState& Part : State.Parts)
                    Received += Part.DataCount;
            } catch (const Exception&) {
                // Listed all the same: Resume says what is wrong with it.
            }
        }
        TDownloadSettings* Job = NewJob(*Media);
        Job->StateFileName = Path;
        Job->AddLine(Downloads);
        // The job is only listed. Nothing runs until Resume is called on its row.
        Job->SetStatus(dsPaused);
        Job->ShowSaved(Length, Received);
    }
}

void TDownloadManager::SuspendAll() {
    for (int Row = 0; Row < Downloads.rowCount(); ++Row) {
        TDownloadSettings* Job = JobAt(Row);
        if (!Job || Job->Status != dsDownloading || !Job->Downloader)
            continue;
        if (!Job->IsStream()) // a stream's pieces are on the disk as they come
            Job->Downloader->Checkpoint();
        // Pause keeps the line, so the rows after this one keep their indexes and the loop still
        // reaches each of them.
        Pause(Row);
    }
}

void TDownloadManager::CheckpointAll() {
    for (const auto& Job : Jobs)
        if (Job->Status == dsDownloading && Job->Downloader && !Job->IsStream())
            Job->Downloader->Checkpoint();
}

void TDownloadManager::LoadCompleted() {
    const QDir Folder(CompletedFolder);
    if (!Folder.exists()) {
        Log.AddLog(QStringLiteral("Unable to read completed files"), lkError);
        Completed.SetLines(Completed.Lines());
        return;
    }
    QList<TCompletedListModel::TLine> Lines;
    QStringList Records;
    for (const QString& Name :
         Folder.entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name)) {
        const QString Path = Folder.filePath(Name);
        const auto Record = ReadCompletedXml(Path);
        if (!Record) {
            Log.AddLog(QStringLiteral("Unable to read completed record: ") + Path, lkError);
            continue;
        }
        // A record is listed only while its file still exists. A record with no location, or a
        // missing file, is deleted.
        if (!Record->Location.isEmpty() && QFile::exists(Record->Location)) {
            Lines.append(LineOf(*Record));
            Records.append(Path);
        } else if (!QFile::remove(Path))
            Log.AddLog(QStringLiteral("Cant delete file: ") + Path, lkError);
    }
    // Each line is paired with its record path, which RemoveFromList looks up by row.
    Completed.SetLines(std::move(Lines), std::move(Records));
}

void TDownloadManager::Pause(int Row) {
    TDownloadSettings* Job = JobAt(Row);
    if (!Job || !Job->Downloader || Job->Status == dsQueued)
        return;
    // This is queued, so it runs after the status below has become dsPaused and the slot has been
    // freed.
    StartQueuedSoon();
    if (Job->IsStream()) {
        Job->PauseStream();
        return;
    }
    Job->Downloader->Pause();
    // Closing the stream lets Resume open the destination file again.
    Job->Downloader->FileStream.reset();
    Job->SetStatus(dsPaused);
}

void TDownloadManager::Resume(int Row) {
    TDownloadSettings* Job = JobAt(Row);
    if (!Job)
        return;
    if (Job->Status == dsQueued) { // asked for by the person: its turn is now
        Job->StartDownload();
        return;
    }
    if (Job->IsStream()) {
        Job->ResumeStream();
        return;
    }
    // A queued or stream job has already returned above; this is the multipart path.
    TMultipartHttpDownloader& Engine = *Job->Downloader;
    Engine.CheckpointMs = CheckpointMs;
    bool HandedOver = false;
    try {
        // There is no open file, no parts and no GLOBAL section, so the length was never learnt.
        if (!Engine.FileStream && Engine.Parts().empty() && !HasDownloadState(Job->StateFileName)) {
            Job->StartOver(); // its length was never learnt: nothing to resume from
            return;
        }
        // Resume reads the part offsets from this file.
        Engine.SetStateFileName(Job->StateFileName);
        if (Engine.FileStream) // the file is still written by the running download
            throw EFOpenError("Cannot open file \"" + Job->Media.DestFile.toStdString() +
                              "\". It is in use by its running download");
        Engine.FileStream =
            std::make_unique<TFileStream>(Job->Media.DestFile, TFileStream::fmOpenWrite);
        // From here on this call owns the open stream, so only a failure after this point closes
        // it.
        HandedOver = true;
        Engine.Resume();
        Job->SetStatus(dsDownloading);
    } catch (const std::exception& Error) {
        // A stream that belongs to the still-running transfer is left open.
        if (HandedOver)
            Engine.FileStream.reset();
        Log.AddLog(QStringLiteral("Exception: Unable to resume download. ") + DescribeError(Error),
                   lkError);
    }
}

void TDownloadManager::StopRecording(int Row) {
    if (TDownloadSettings* Job = JobAt(Row); Job && Job->IsRecording())
        Job->StopRecording();
}

bool TDownloadManager::IsRecording(int Row) const {
    const TDownloadSettings* Job = JobAt(Row);
    return Job && Job->IsRecording();
}

void TDownloadManager::Cancel(int Row) {
    TDownloadSettings* Job = JobAt(Row);
    if (!Job)
        return;
    if (Job->IsStream()) {
        Job->CancelStream();
    } else if (Job->Downloader && Job->Status != dsFinished) {
        Job->Cancelled = true; // whatever the aborted parts report later goes nowhere
        Job->Downloader->Abort();
        Job->Downloader->FileStream.reset();
    }
    // Removing the line emits LineRemoved, which reloads the completed list. The job itself stays
    // owned by Jobs until the queued Release runs, so the reads of Job below still work.
    Downloads.RemoveLine(Job);
    // A queued download has no file yet: the name it was given may be another's file by now.
    if (Job->Status != dsQueued)
        QFile::remove(Job->Media.DestFile);
    // The state file goes in every case, so a cancelled download is not listed again at the next
    // start.
    QFile::remove(Job->StateFileName);
    StartQueuedSoon();
    LoadCompleted();
    Release(Job);
}

// A job is released from the event loop, once none of its code is on the stack.
void TDownloadManager::Release(TDownloadSettings* Job) {
    QMetaObject::invokeMethod(
        this,
        [this, Job] {
            // Dropping the unique_ptr destroys the job. A second release of the same job finds
            // nothing to erase.
            std::erase_if(Jobs, [Job](const auto& Owned) { return Owned.get() == Job; });
        },
        Qt::QueuedConnection);
}

void TDownloadManager::OpenFile(int CompletedRow) {
    // Completed lines are indexed by CompletedRow, and the location column gives the file path.
    if (CompletedRow < 0 || CompletedRow >= Completed.Lines().size())
        return;
    if (OnOpenUrl)
        OnOpenUrl(Completed.Lines()[CompletedRow][TCompletedListModel::colLocation]);
}

void TDownloadManager::OpenFolder(int CompletedRow) {
    if (CompletedRow < 0 || CompletedRow >= Completed.Lines().size())
        return;
    const QString Location = Completed.Lines()[CompletedRow][TCompletedListModel::colLocation];
    if (OnOpenUrl)
        OnOpenUrl(QFileInfo(Location).path() + QDir::separator());
}

void TDownloadManager::RemoveFromList(int CompletedRow) {
    // RecordOf gives an empty path for a row that has no record, so nothing is deleted then.
    const QString Record = Completed.RecordOf(CompletedRow);
    if (Record.isEmpty())
        return;
    if (!QFile::remove(Record))
        Log.AddLog(QStringLiteral("Cant delete file: ") + Record, lkError);
    LoadCompleted();
}

void TDownloadManager::DeleteFile(int CompletedRow) {
    if (CompletedRow < 0 || CompletedRow >= Completed.Lines().size())
        return;
    QFile::remove(Completed.Lines()[CompletedRow][TCompletedListModel::colLocation]);
    LoadCompleted();
}

int TDownloadManager::RunningLimit() const {
    // A setting of 0 or below means the setting sets no limit.
    int Limit = Settings.DownloadsAtOnce > 0 ? Settings.DownloadsAtOnce : 0;
    // Each running download holds a file and up to a connection per part; a margin stays for
    // the capture, the windows and the state files.
    constexpr long Margin = 256;
    if (DescriptorLimit > 0) {
        // For example, with DescriptorLimit 1024 and P parts per download, Room is 768 / (P + 2).
        // A limit of 200 gives a negative quotient, which qMax raises to 1, so one download can
        // still run.
        const int Room =
            int(qMax(1L, (DescriptorLimit - Margin) / (TDownloadSettings::PartsPerDownload + 2)));
        Limit = Limit > 0 ? qMin(Limit, Room) : Room;
    }
    return Limit;
}

int TDownloadManager::Running() const {
    return int(std::count_if(Jobs.begin(), Jobs.end(),
                             [](const auto& Job) { return Job->Status == dsDownloading; }));
}

void TDownloadManager::StartQueuedSoon() {
    QMetaObject::invokeMethod(
        this,
        [this] {
            for (int Row = 0; Row < Downloads.rowCount(); ++Row) {
                // The limit and the count are read again for each row, so a job started earlier in
                // this loop is counted once its status is dsDownloading.
                const int Limit = RunningLimit();
                if (Limit > 0 && Running() >= Limit)
                    return;
                if (TDownloadSettings* Job = JobAt(Row); Job && Job->Status == dsQueued)
                    Job->StartDownload();
            }
        },
        Qt::QueuedConnection);
}
