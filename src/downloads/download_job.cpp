/*
 * Drives one download from its creation to its end and mirrors it in one line of the downloads
 * list. A plain file goes through the multipart HTTP engine, whose stats and request-done
 * callbacks update the line and decide between failure and completion. A stream goes through its
 * own downloader, with a one-second timer for its line and a clock that sums the elapsed time
 * across pauses. SaveMedia runs before either start, choosing a free destination and recording the
 * media in the state file. Completion writes the completed record, removes the state file and the
 * line, then calls OnEnded and OnFinished.
 */
#include "downloads/download_job.h"

#include "common/durable_file.h"
#include "common/safe_file_name.h"
#include "downloads/completed_store.h"
#include "downloads/display_formats.h"
#include "downloads/download_errors.h"
#include "downloads/download_list_model.h"
#include "downloads/download_state_file.h"
#include "downloads/proxy_choice.h"
#include "downloads/stream_download.h"
#include "downloads/stream_probe.h"
#include "settings/activity_log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cmath>

namespace {
// The number of connections, handed to the engine as PartCount.
constexpr int PartsPerDownload = TDownloadSettings::PartsPerDownload;

void FillProgress(TDownloadListModel::TLine& Line, qint64 ContentLength, qint64 Received,
                  double Percent) {
    using M = TDownloadListModel;
    // Zero values leave the old texts in place, so the line keeps the last known size and amount
    // instead of falling back to 0 MB.
    if (ContentLength > 0)
        Line.Texts[M::colSize] = FormatMegabytes(ContentLength);
    if (Received > 0)
        Line.Texts[M::colCompleted] = FormatMegabytes(Received);
    // In the default rounding mode, 12.5 gives 12 and 13.5 gives 14.
    Line.Progress = int(std::nearbyint(Percent)); // halves to even
}
} // namespace

QString StatusWord(TDownloadStatus Status) {
    switch (Status) {
    case dsDownloading:
        return QStringLiteral("Downloading");
    case dsPaused:
        return QStringLiteral("Paused");
    case dsFinished:
        return QStringLiteral("Finished");
    case dsError:
        return QStringLiteral("Error");
    case dsQueued:
        return QStringLiteral("Queued");
    }
    // Reached only for a value outside the enumeration, which gives an empty word.
    return QString();
}

TDownloadSettings::TDownloadSettings(const TMedia& AMedia, const TProxySettings& Proxy,
                                     TActivityLog& Log)
    : Log(Log), Proxy(Proxy) {
    // An exception while the engine is wired up is logged instead of leaving the constructor.
    try {
        Media = AMedia;
        Downloader = std::make_unique<TMultipartHttpDownloader>();
        // The engine's callbacks capture this; the job owns the engine through Downloader.
        Downloader->OnShowStats = [this](QObject*) { ShowStats(); };
        Downloader->OnRequestDone = [this](QObject*, int Code, const QString& Reason) {
            RequestDone(Code, Reason);
        };
        // Display messages from the engine are dropped.
        Downloader->OnDisplay = [](QObject*, const QString&) {};
        // The timer's ticks call ShowStreamStats, which uses sender() to tell them apart from
        // progress calls.
        StreamStats.callOnTimeout(this, [this] { ShowStreamStats(); });
        // Applies the settings to the engine that was just made.
        SetProxy(Proxy);
    } catch (...) {
        Log.AddLog(QStringLiteral("Exception: TDownloadSettings.create"), lkError);
    }
}

TDownloadSettings::~TDownloadSettings() = default;

void TDownloadSettings::SetProxy(const TProxySettings& NewProxy) {
    Proxy = NewProxy;
    ApplyProxySettings(*Downloader, NewProxy);
}

void TDownloadSettings::AddLine(TDownloadListModel& List) {
    try {
        // Kept for every later UpdateLine and RemoveLine; qMax turns a negative size into 0 MB.
        ListView = &List;
        // The size is not known yet when the detection saw none.
        List.AddLine(this, {Media.FileName, FormatMegabytes(qMax<qint64>(0, Media.Size)),
                            QStringLiteral("0 KB"), QStringLiteral("0 %"), QStringLiteral("0 KB/s"),
                            QStringLiteral("0 s"), StatusWord(dsDownloading), Media.Url});
    } catch (...) {
        Log.AddLog(QStringLiteral("Exception: AddLine"), lkError);
    }
}

// The destination inside its folder, with a name the file system takes, never an existing file:
// "name.ext", else "name-2.<format's ext>", "name-3…".
QString TDownloadSettings::FreeDestination() const {
    // Only the name is built again; the folder stays the one of the current destination.
    const QString Folder = QFileInfo(Media.DestFile).path();
    QString Name = SafeFileNamePart(Media.FileName);
    // A name in which nothing is left that the file system accepts is replaced by a time-stamp
    // name.
    if (Name.isEmpty())
        Name = TimeStampFileName();
    const QString Ext = SafeFileNamePart(Media.Ext);
    // Numbered names use the format's extension when it has one: with Ext "mp4", format extension
    // "m4a" and "clip.mp4" taken, the next tries are "clip-2.m4a", then "clip-3.m4a".
    QString Second = SafeFileNamePart(Media.Format.Ext);
    if (Second.isEmpty())
        Second = Ext;
    QString Path = QDir(Folder).filePath(Name + u'.' + Ext);
    for (int N = 2; QFile::exists(Path); ++N)
        Path = QDir(Folder).filePath(QStringLiteral("%1-%2.%3").arg(Name).arg(N).arg(Second));
    return Path;
}

void TDownloadSettings::SaveMedia() {
    // Each call picks the destination again, checking the files that exist at this moment.
    Media.DestFile = FreeDestination();
    // The state file name is fixed by the first call and kept afterwards, so Queue and a later
    // StartDownload write the same file; it is built from the file name as it stands, not the
    // cleaned one.
    if (StateFileName.isEmpty())
        StateFileName = QDir(DataFolder).filePath(Media.FileName + QStringLiteral(".Status"));
    try {
        SaveStateMedia(StateFileName, Media);
    } catch (const Exception& Error) {
        Log.AddLog(QString::fromLocal8Bit(Error.what()), lkError); // it runs, but won't outlive
    }
}

// A queued download is listed again after a restart: its state file names it.
void TDownloadSettings::Queue() {
    SaveMedia();
    SetStatus(dsQueued);
}

void TDownloadSettings::StartDownload() {
    SaveMedia(); // again for a queued one: its name may have been taken meanwhile
    // A stream job never uses the multipart engine.
    if (IsStream())
        StartStream();
    else
        StartOver();
}

void TDownloadSettings::StartOver() {
    Downloader->URL = Media.Url;
    Downloader->Session = Media.Session;
    Downloader->SetStateFileName(StateFileName);
    Downloader->PartCount = PartsPerDownload;
    // The file stream is made before the try, so an exception from opening the destination leaves
    // StartOver instead of being logged here.
    Downloader->FileStream = std::make_unique<TFileStream>(Media.DestFile, TFileStream::fmCreate);
    try {
        // The line shows "Downloading" before Start, so an error thrown by Start then turns it
        // into the error state.
        SetStatus(dsDownloading);
        Downloader->Start();
    } catch (const std::exception& Error) {
        // On failure the engine is left without a file stream.
        Downloader->FileStream.reset();
        SetStatus(dsError);
        Log.AddLog(QStringLiteral("Unable to start download. ") + DescribeError(Error), lkError);
    }
}

void TDownloadSettings::SetStatus(TDownloadStatus NewStatus) {
    Status = NewStatus;
    // Status is kept even for a job that is cancelled or has no list; only the line update is
    // skipped.
    if (ListView && !Cancelled)
        ListView->UpdateLine(this, [NewStatus](TDownloadListModel::TLine& Line) {
            Line.Texts[TDownloadListModel::colStatus] = StatusWord(NewStatus);
            if (NewStatus == dsPaused) // nothing comes while paused
                Line.Texts[TDownloadListModel::colSpeed] = FormatSpeed(0);
        });
}

void TDownloadSettings::ShowStats() {
    if (!ListView || Cancelled)
        return;
    const TMultipartHttpDownloader& Engine = *Downloader;
    ListView->UpdateLine(this, [&Engine](TDownloadListModel::TLine& Line) {
        using M = TDownloadListModel;
        FillProgress(Line, Engine.ContentLength, Engine.TotalReceived, Engine.Percent);
        if (Engine.Speed > 0) // a second without data keeps the last speed
            Line.Texts[M::colSpeed] = FormatSpeed(Engine.Speed);
        Line.Texts[M::colElapsed] = FormatElapsed(Engine.Elapsed);
    });
}

void TDownloadSettings::ShowSaved(qint64 ContentLength, qint64 Received) {
    if (!ListView || Cancelled)
        return;
    // 5 MB saved of 20 MB gives 25 %; an unknown length shows 0 %.
    const double Percent = ContentLength > 0 ? double(Received) * 100.0 / double(ContentLength) : 0;
    ListView->UpdateLine(this, [=](TDownloadListModel::TLine& Line) {
        FillProgress(Line, ContentLength, Received, Percent);
        Line.Texts[TDownloadListModel::colElapsed].clear(); // the time of an earlier run is unknown
    });
}

// The engine has released its file when it ends. The end of a pause may reach the job after a
// quick Resume has opened the file again: the job never touches the stream here.
void TDownloadSettings::RequestDone(int ErrorCode, const QString& Reason) {
    // A cancelled job ignores how the engine ended.
    if (Cancelled)
        return;
    if (ErrorCode == roPaused || ErrorCode == roAborted)
        return; // paused or aborted: the line keeps its texts
    // roDone and roNothingLeft both mean complete; any other code is a failure.
    if (ErrorCode != roDone && ErrorCode != roNothingLeft) {
        // Parts written so far stay resumable; a download that never learnt its length has
        // nothing to resume from and is not listed again at the next start.
        if (!HasDownloadState(StateFileName))
            QFile::remove(StateFileName);
        // Code 404 with reason "Not Found" gives "Download failed (404 Not Found)".
        QString Why = QStringLiteral("Download failed (%1 %2)").arg(ErrorCode).arg(Reason);
        // The hint is added only for media detected in the browser whose session is empty.
        if ((ErrorCode == 401 || ErrorCode == 403) && Media.Origin == TMedia::orBrowser &&
            Media.Session.IsEmpty())
            Why += QStringLiteral(": the server wants the browser's session, which Corvela does "
                                  "not keep across restarts. Play the media in the browser again "
                                  "to download it anew");
        Fail(Why);
        return;
    }
    Complete();
}

void TDownloadSettings::Fail(const QString& Why) {
    // The status is set first and the reason then goes onto the line as its hint; OnEnded gets the
    // same text.
    SetStatus(dsError);
    if (ListView)
        ListView->UpdateLine(this,
                             [&Why](TDownloadListModel::TLine& Line) { Line.StatusHint = Why; });
    Log.AddLog(Why + QStringLiteral(": ") + Media.Url, lkError);
    if (OnEnded)
        OnEnded(Media, Why);
}

void TDownloadSettings::Complete() {
    // A record that cannot be written is only logged; the job still completes.
    SetStatus(dsFinished);
    if (!WriteCompletedXml(CompletedFolder, Media, Now()))
        Log.AddLog(QStringLiteral("Unable to create completed XML file"), lkError);
    // The state file is removed whether or not the record was written.
    RemoveDurably(StateFileName);
    if (ListView)
        ListView->RemoveLine(this);
    if (OnEnded)
        OnEnded(Media, {});
    // OnFinished is the last call, because the owner may release the job inside it.
    if (OnFinished)
        OnFinished(this);
}

bool TDownloadSettings::IsStream() const {
    // A stream job is known only by the stream info in its media.
    return bool(Media.Stream);
}

QString TDownloadSettings::StreamWorkFolder() const {
    // "clip.Status" gives "clip.parts"; a state file name without that suffix just gets ".parts"
    // added.
    QString Folder = StateFileName;
    if (Folder.endsWith(QLatin1String(".Status")))
        Folder.chop(7);
    return Folder + QStringLiteral(".parts");
}

// Starts the stream's download, or goes on with it (a paused recording keeps what it offered).
void TDownloadSettings::StartStream() {
    if (!StreamDownloader) {
        // Made once and kept across pauses, so a resume goes on with the pieces it already holds.
        StreamDownloader = std::make_unique<TStreamDownload>(Media, StreamWorkFolder(), Proxy);
        StreamDownloader->OnProgress = [this] { ShowStreamStats(); };
        StreamDownloader->OnLog = [this](const QString& Text) { Log.AddLog(Text, lkInfo); };
        StreamDownloader->OnDone = [this](const QString& Why) { StreamDone(Why); };
    }
    // The clock times only this run; pausing or ending adds it to StreamElapsedDays.
    StreamStats.start(1000);
    StreamClock.start();
    StreamBytesSeen = StreamDownloader->BytesDone(); // the speed counts from here
    SetStatus(dsDownloading);
    StreamDownloader->Start();
}

void TDownloadSettings::ShowStreamStats() {
    if (!ListView || Cancelled || !StreamDownloader)
        return;
    const TStreamDownload& Stream = *StreamDownloader;
    // The time of earlier runs plus this one, in days, as FormatElapsed expects.
    const double Days = StreamElapsedDays + double(StreamClock.elapsed()) / 86400000.0;
    const qint64 Bytes = Stream.BytesDone();
    // Only timer ticks measure the speed, and a progress call leaves the shown speed alone: 250000
    // new bytes within one tick give 2000 kilobits, shown as 250 KB/s.
    const bool Second = sender() == &StreamStats;
    // Kilobits in the last second, as the file engine counts them.
    const double Speed = Second ? double(qMax<qint64>(0, Bytes - StreamBytesSeen)) * 8 / 1000 : -1;
    if (Second)
        StreamBytesSeen = Bytes;
    // The percentage counts pieces, not bytes, so it moves even while the expected byte count is
    // unknown.
    const double Percent = Stream.PieceCount() > 0
                               ? double(Stream.PiecesDone()) * 100 / double(Stream.PieceCount())
                               : 0;
    ListView->UpdateLine(this, [&](TDownloadListModel::TLine& Line) {
        using M = TDownloadListModel;
        FillProgress(Line, Stream.BytesExpected(), Bytes, Percent);
        if (Speed >= 0)
            Line.Texts[M::colSpeed] = FormatSpeed(Speed);
        Line.Texts[M::colElapsed] = FormatElapsed(Days);
    });
}

void TDownloadSettings::StreamDone(const QString& Why) {
    // The timer stops and this run's time is added before the cancellation check, so both are done
    // whatever follows.
    StreamStats.stop();
    StreamElapsedDays += double(StreamClock.elapsed()) / 86400000.0;
    if (Cancelled)
        return;
    if (!Why.isEmpty()) {
        Fail(QStringLiteral("Download failed (") + Why + u')');
        return;
    }
    Media.Size = QFileInfo(Media.DestFile).size(); // the record's size is the file's
    // One last update of the line before Complete removes it.
    ShowStreamStats();
    Complete();
}

void TDownloadSettings::PauseStream() {
    // Pausing a stream that is not running only changes the status, so the time of a run is never
    // added twice.
    if (StreamDownloader && StreamDownloader->Running()) {
        StreamDownloader->Pause();
        StreamStats.stop();
        StreamElapsedDays += double(StreamClock.elapsed()) / 86400000.0;
    }
    SetStatus(dsPaused);
}

void TDownloadSettings::ResumeStream() {
    // A running stream is left as it is.
    if (StreamDownloader && StreamDownloader->Running())
        return;
    // A stream with known qualities was read in this run and can go on at once; an empty list
    // marks one listed from its state file.
    if (!Media.Stream->Qualities.isEmpty()) {
        StartStream();
        return;
    }
    // Listed after a restart: the stream is read again, in the quality chosen at its start.
    SetStatus(dsDownloading);
    TStreamCandidate Candidate;
    Candidate.Url = Media.Url;
    Candidate.Kind = Media.Stream->Kind;
    Candidate.Session = Media.Session;
    // The probe is released with deleteLater inside its own callback.
    auto* Probe = new TStreamProbe(Candidate, Proxy, this); // owned by this job
    Probe->OnDone = [this](TStreamProbe* Sender, const std::optional<TStreamInfo>& Stream,
                           const QString& Why) {
        Sender->deleteLater();
        // The job may have been cancelled or paused while the probe ran; in that case its result
        // is dropped.
        if (Cancelled || Status != dsDownloading)
            return;
        if (!Stream) {
            Fail(QStringLiteral("Download failed (the stream cannot be read again: ") + Why + u')');
            return;
        }
        // The new stream info replaces the old, so a later resume goes straight to StartStream.
        Media.Stream = std::make_shared<const TStreamInfo>(*Stream);
        StartStream();
    };
    Probe->Start();
}

void TDownloadSettings::CancelStream() {
    // Cancelled is set first, so the downloader's pause and end cannot reach the line or end the
    // job.
    Cancelled = true;
    if (StreamDownloader)
        StreamDownloader->Pause();
    StreamStats.stop();
    // Only the pieces are removed; the state file is left as it is.
    QDir(StreamWorkFolder()).removeRecursively();
}

bool TDownloadSettings::IsRecording() const {
    return StreamDownloader && StreamDownloader->Recording();
}

void TDownloadSettings::StopRecording() {
    if (!IsRecording())
        return;
    if (!StreamDownloader->Running()) // paused: it fetches what was offered, then ends
        StartStream();
    StreamDownloader->StopRecording();
}
