#include "downloads/multipart_downloader.h"

#include "downloads/download_errors.h"
#include "downloads/download_state_file.h"

#include <QDir>
#include <algorithm>

namespace {
QString Num(qint64 Value) {
    return QString::number(Value);
}
} // namespace

TMyHttpCli::TMyHttpCli(QObject* Owner) : THttpCli(Owner) {
    RetryTimer.setSingleShot(true);
}

TMultipartHttpDownloader::TMultipartHttpDownloader(QObject* Owner) : QObject(Owner) {
    StatsTimer.setInterval(1000);
    connect(&StatsTimer, &QTimer::timeout, this, &TMultipartHttpDownloader::UpdateStats);
    ShareTimer.setInterval(ShareCheckMs);
    connect(&ShareTimer, &QTimer::timeout, this, &TMultipartHttpDownloader::ShareWork);
    Ticks.start();
}

TMultipartHttpDownloader::~TMultipartHttpDownloader() {
    ReleaseParts();
}

void TMultipartHttpDownloader::SetStateFileName(const QString& Name) {
    const bool HasFolder = Name.contains(u'/') || Name.contains(QDir::separator());
    StateFile = HasFolder ? Name : u'.' + QString(QDir::separator()) + Name;
}

void TMultipartHttpDownloader::Display(const QString& Msg) {
    if (OnDisplay)
        OnDisplay(this, Msg);
}

void TMultipartHttpDownloader::ShowStats() {
    if (OnShowStats)
        OnShowStats(this);
}

TMyHttpCli* TMultipartHttpDownloader::NewPart(int Index) {
    auto Part = std::make_unique<TMyHttpCli>();
    TMyHttpCli* Raw = Part.get();
    Raw->Index = Index;
    Raw->setObjectName(QStringLiteral("Part%1").arg(Index));
    // Bound once: the probe and the parts are told apart here, never by swapping handlers.
    Raw->OnHeaderEnd = [this, Raw](THttpCli*) {
        Raw->IsProbe ? ProbeHeaderEnd(Raw) : PartHeaderEnd(Raw);
    };
    Raw->OnDocData = [this, Raw](THttpCli*, const char* Data, qint64 Length) {
        PartDocData(Raw, Data, Length);
    };
    Raw->OnLocationChange = [this, Raw](THttpCli*) {
        if (!Raw->IsProbe)
            PartLocationChange(Raw);
    };
    Raw->OnRequestDone = [this, Raw](THttpCli*, int ErrCode) {
        Raw->IsProbe ? GetASyncRequestDone(Raw, ErrCode) : PartRequestDone(Raw, ErrCode);
    };
    connect(&Raw->RetryTimer, &QTimer::timeout, this, [this, Raw] {
        if (!Stopping())
            Raw->GetASync();
    });
    Configure(Raw);
    if (PartList.size() <= size_t(Index))
        PartList.resize(size_t(Index) + 1);
    PartList[size_t(Index)] = std::move(Part);
    return Raw;
}

void TMultipartHttpDownloader::Configure(TMyHttpCli* Part) {
    Part->Username = Username;
    Part->Password = Password;
    Part->Proxy = Proxy;
    if (!ProxyPort.isEmpty())
        Part->ProxyPort = ProxyPort;
    Part->SocksServer = SocksServer;
    Part->SocksPort = SocksPort;
    Part->SocksLevel = SocksLevel;
    Part->ServerAuth = ServerAuth;
    Part->StallTimeoutSec = StallTimeoutSec;
    Part->Session = Session;
    Part->ExtraCaFile = ExtraCaFile;
}

void TMultipartHttpDownloader::ReleaseParts() {
    StatsTimer.stop();
    ShareTimer.stop();
    PartList.clear();
}

void TMultipartHttpDownloader::ResetStats(qint64 AlreadyReceived) {
    TotalReceived = AlreadyReceived;
    SampleCount = AlreadyReceived;
    SampleTick = Ticks.elapsed();
    CheckpointTick = SampleTick;
    StartedAt = QDateTime::currentDateTime();
    Elapsed = 0;
    Speed = 0;
}

bool TMultipartHttpDownloader::AllDone() const {
    for (const auto& Part : PartList)
        if (Part && !Part->Done)
            return false;
    return true;
}

bool TMultipartHttpDownloader::Stopping() const {
    return AbortRequested || PauseRequested || FailCode != 0 || AfterStop != asNothing;
}

// Bytes the part still needs; -1 when that is unknown (one connection, length unknown).
qint64 TMultipartHttpDownloader::Needed(const TMyHttpCli* Part) const {
    const qint64 Length =
        PartLength(TPartState{Part->StartOffset, Part->EndOffset, 0, {}}, ContentLength);
    return Length < 0 ? -1 : qMax<qint64>(0, Length - Part->DataCount);
}

bool TMultipartHttpDownloader::HasAllBytes(const TMyHttpCli* Part) const {
    return Needed(Part) == 0;
}

void TMultipartHttpDownloader::Start() {
    if (PartCount < 2)
        throw ERangeError("PartCount must be positive");
    FreshStarts = 0;
    StartProbe();
}

void TMultipartHttpDownloader::StartProbe() {
    AbortRequested = false;
    PauseRequested = false;
    AfterStop = asNothing;
    FailCode = 0;
    Single = false;
    Validator.clear();
    ProbeETag.clear();
    ProbeLastModified.clear();
    ContentLength = 0;
    ResetStats(0);
    ShowStats();
    ReleaseParts();
    TMyHttpCli* Probe = NewPart(0);
    Probe->IsProbe = true;
    Probe->URL = URL;
    Probe->GetASync();
    Display(QStringLiteral("GetASync"));
}

void TMultipartHttpDownloader::ProbeHeaderEnd(TMyHttpCli* Probe) {
    if (Probe->ContentLength() > 0) {
        Display("HeaderEnd ContentLength = " + Num(Probe->ContentLength()));
        Display("HeaderEnd AcceptRanges = " + Probe->AcceptRanges());
        Display("HeaderEnd DocName = " + Probe->DocName());
    }
    Display("HeaderEnd StatusCode = " + Num(Probe->StatusCode()) + u' ' + Probe->ReasonPhrase());
    if (Probe->StatusCode() != 200)
        return;
    ContentLength = Probe->ContentLength();
    ProbeETag = Probe->ETag();
    ProbeLastModified = Probe->LastModified();
    // A weak ETag cannot guard a range; the date then does.
    Validator = !ProbeETag.isEmpty() && !ProbeETag.startsWith("W/") ? ProbeETag : ProbeLastModified;
    ShowStats();
    if (ContentLength > 0 || Stopping()) {
        Probe->Abort(); // the body is fetched by the parts
        return;
    }
    // No length to split: this response becomes the one connection that fetches everything.
    Display(QStringLiteral("Single connection"));
    Single = true;
    Probe->IsProbe = false;
    Probe->StartOffset = 0;
    Probe->EndOffset = ContentLength;
    Probe->DataCount = 0;
    Probe->Done = false;
    Probe->Accepted = true;
    if (OnProgressAddSegment)
        OnProgressAddSegment(this, 0, ContentLength, 0);
    StatsTimer.start();
}

void TMultipartHttpDownloader::GetASyncRequestDone(TMyHttpCli* Probe, int ErrCode) {
    Display(QStringLiteral("GetASyncRequestDone"));
    if (ContentLength > 0 && !Stopping()) {
        QMetaObject::invokeMethod(this, &TMultipartHttpDownloader::StartParts,
                                  Qt::QueuedConnection);
    } else if (AbortRequested || PauseRequested) {
        // Stopped before the length was known (also while waiting to try again): nothing was
        // written and no state file is.
        RaiseRequestDone(ccAborted, QStringLiteral("Download failed"));
    } else if (ErrCode != ccCompleted) {
        Display("ErrorCode = " + Num(ErrCode));
        RetryProbeOrEnd(Probe, ErrCode, 0, ConnectionCodeText(ErrCode));
    } else if (Probe->StatusCode() == 200) {
        Display("RequestDone DataCount = " + Num(Probe->DataCount));
    } else {
        Display("StatusCode = " + Num(Probe->StatusCode()) + u' ' + Probe->ReasonPhrase());
        RetryProbeOrEnd(Probe, ccCompleted, Probe->StatusCode(), Probe->ReasonPhrase());
    }
}

void TMultipartHttpDownloader::RetryProbeOrEnd(TMyHttpCli* Probe, int ErrCode, int Status,
                                               const QString& Reason) {
    if (!PassingFailure(ErrCode, Status) || Probe->Failures >= MaxTries) {
        RaiseRequestDone(ErrCode != ccCompleted ? ErrCode : Status, Reason);
        return;
    }
    Display(QStringLiteral("Trying again: ") + Reason);
    const int Delay = RetryDelay(Probe);
    ++Probe->Failures;
    Probe->Done = false;
    Probe->RetryTimer.start(Delay);
}

void TMultipartHttpDownloader::StartParts() {
    if (Stopping()) {
        RaiseRequestDone(ccAborted, QStringLiteral("Download failed"));
        return;
    }
    PartCount = PartsFor(ContentLength); // the parts of this run; at most MaxConnections at once
    const qint64 PartSize = ContentLength / PartCount;
    qint64 Cursor = 0;
    for (int I = 0; I < PartCount; ++I) {
        TMyHttpCli* Part = I == 0 && !PartList.empty() ? PartList[0].get() : NewPart(I);
        Part->IsProbe = false;
        Part->URL = URL;
        Part->StartOffset = Cursor;
        Part->EndOffset = I < PartCount - 1 ? Cursor + PartSize : ContentLength;
        Cursor += PartSize + 1;
        Part->DataCount = 0;
        Part->Failures = 0;
        Part->Accepted = false;
        Configure(Part);
        if (OnProgressAddSegment)
            OnProgressAddSegment(this, Part->StartOffset, Part->EndOffset - Part->StartOffset,
                                 Part->StartOffset);
        // A range at or beyond the end of a small resource is not asked for.
        Part->Done = HasAllBytes(Part);
        Part->Waiting = !Part->Done;
        if (!Part->Done)
            SetRange(Part);
    }
    StartWaitingParts();
    StatsTimer.start();
    Display(QStringLiteral("GetASync"));
}

// The designed ten parts for any length; more only where each gets at least MinPartBytes.
int TMultipartHttpDownloader::PartsFor(qint64 Length) const {
    const qint64 BySize = qMax<qint64>(10, Length / MinPartBytes);
    return int(qMin<qint64>(qMin<qint64>(PartCount, MaxParts), BySize));
}

void TMultipartHttpDownloader::StartWaitingParts() {
    if (Stopping())
        return;
    int Running = 0;
    for (const auto& Part : PartList)
        Running += !Part->Done && !Part->Waiting;
    for (const auto& Part : PartList) {
        if (Running >= MaxConnections)
            return;
        if (Part->Waiting && !Part->Done) {
            Part->Waiting = false;
            Part->GetASync();
            ++Running;
        }
    }
}

void TMultipartHttpDownloader::StartSingle() {
    RestartQueued = false;
    if (Stopping())
        return;
    Display(QStringLiteral("Single connection"));
    ReleaseParts();
    Single = true;
    TMyHttpCli* Part = NewPart(0);
    Part->URL = URL;
    Part->StartOffset = 0;
    Part->EndOffset = ContentLength;
    TotalReceived = 0;
    SampleCount = 0;
    if (OnProgressAddSegment)
        OnProgressAddSegment(this, 0, ContentLength, 0);
    SetRange(Part);
    Part->GetASync();
    StatsTimer.start();
}

void TMultipartHttpDownloader::FreshStart() {
    RestartQueued = false;
    if (AbortRequested || PauseRequested)
        return;
    if (++FreshStarts > MaxFreshStarts) {
        ReleaseParts();
        FileStream.reset();
        RaiseRequestDone(roResourceChanged,
                         QStringLiteral("The resource kept changing during the download"));
        return;
    }
    Display(QStringLiteral("The resource changed: starting again"));
    StartProbe();
}

void TMultipartHttpDownloader::SetRange(TMyHttpCli* Part) {
    Part->IfRange = Validator;
    if (Single) {
        Part->ContentRangeBegin = Part->DataCount > 0 ? Num(Part->DataCount) : QString();
        Part->ContentRangeEnd.clear();
        return;
    }
    Part->ContentRangeBegin = Num(Part->StartOffset + Part->DataCount);
    Part->ContentRangeEnd = Num(Part->EndOffset);
}

// Checks a part's response before a byte of it can reach the file.
void TMultipartHttpDownloader::PartHeaderEnd(TMyHttpCli* Part) {
    Part->Accepted = false;
    Part->Rejected = 0;
    const int Status = Part->StatusCode();
    if (Status >= 300 && Status < 400 && !Part->Location().isEmpty())
        return; // followed by the client
    const TContentRange Range = Part->ContentRange();
    if (Single) {
        if (Status == 206 && Range.Valid && Range.First == Part->DataCount) {
            Part->Accepted = true;
        } else if (Status == 200) {
            if (Part->DataCount > 0)
                Display(QStringLiteral("Restarting 0 from the first byte"));
            TotalReceived -= Part->DataCount;
            Part->DataCount = 0;
            if (ContentLength <= 0)
                ContentLength = Part->ContentLength();
            Part->EndOffset = ContentLength;
            Part->Accepted = true;
        }
    } else if (Status == 206) {
        if (Range.Valid && Range.Total >= 0 && Range.Total != ContentLength) {
            StopAllParts(asFreshStart);
            return;
        }
        const qint64 LastByte = qMin(Part->EndOffset, ContentLength - 1);
        Part->Accepted = Range.Valid && Range.First == Part->StartOffset + Part->DataCount &&
                         Range.Last <= LastByte;
    } else if (Status == 200) {
        // The whole resource instead of a range: a new version, or a server without ranges.
        const bool Changed =
            (Part->ContentLength() >= 0 && Part->ContentLength() != ContentLength) ||
            (!ProbeETag.isEmpty() && Part->ETag() != ProbeETag) ||
            (ProbeETag.isEmpty() && !ProbeLastModified.isEmpty() &&
             Part->LastModified() != ProbeLastModified);
        StopAllParts(Changed ? asFreshStart : asSingle);
        return;
    }
    if (!Part->Accepted) {
        Part->Rejected = Status;
        Part->RejectedReason = Part->ReasonPhrase();
        Part->Abort();
        return;
    }
    Part->LastDataMs = Ticks.elapsed();
}

void TMultipartHttpDownloader::PartDocData(TMyHttpCli* Part, const char* Data, qint64 Length) {
    if (Length < 1 || Stopping() || !Part->Accepted || !FileStream)
        return;
    const qint64 Need = Needed(Part);
    const qint64 Taken = Need >= 0 ? qMin(Length, Need) : Length;
    if (Taken > 0) {
        try {
            FileStream->WriteAt(Part->StartOffset + Part->DataCount, Data, Taken);
        } catch (const Exception& Error) {
            Fail(roWriteFailed, QString::fromLocal8Bit(Error.what()));
            return;
        }
        Part->DataCount += Taken;
        Part->Failures = 0; // bytes came: the tries in a row start again
        Part->LastDataMs = Ticks.elapsed();
        TotalReceived += Taken;
        if (OnProgressSetPosition)
            OnProgressSetPosition(this, Part->Index, Part->StartOffset + Part->DataCount);
    }
    if (Need >= 0 && Length > Need)
        Part->Abort(); // more than the range: the part has all it needs
}

void TMultipartHttpDownloader::PartLocationChange(TMyHttpCli* Part) {
    Display("LocationChange = " + Part->Location());
    SetRange(Part);
}

void TMultipartHttpDownloader::PartRequestDone(TMyHttpCli* Part, int ErrCode) {
    Part->RetryTimer.stop();
    Part->Done = true;
    const QString Prefix = "Download done index = " + Num(Part->Index);
    if (AbortRequested) {
        Display(Prefix + " Aborted");
        FinishIfAllDone(roAborted, QStringLiteral("Transfert aborted"));
    } else if (PauseRequested) {
        Display(Prefix + " Paused");
        FinishIfAllDone(roPaused, QStringLiteral("Transfert paused"));
    } else if (FailCode != 0) {
        FinishIfAllDone(FailCode, FailReason);
    } else if (AfterStop != asNothing) {
        if (AllDone()) {
            const TAfterStop Then = std::exchange(AfterStop, asNothing);
            RestartQueued = true; // the parts are done, but the download is not over
            QMetaObject::invokeMethod(this,
                                      Then == asSingle ? &TMultipartHttpDownloader::StartSingle
                                                       : &TMultipartHttpDownloader::FreshStart,
                                      Qt::QueuedConnection);
        }
    } else if (HasAllBytes(Part) ||
               (Single && ErrCode == ccCompleted && Part->Accepted && ContentLength < 0)) {
        Display(Prefix + " OK");
        Part->Failures = 0;
        FinishIfAllDone(roDone, QStringLiteral("OK"));
        StartWaitingParts();
        ShareWork();
    } else if (Part->Rejected != 0) {
        Display(Prefix + "  Status = " + Num(Part->Rejected));
        RetryOrFail(Part, ccCompleted, Part->Rejected, Part->RejectedReason);
    } else if (ErrCode != ccCompleted) {
        Display(Prefix + "  ErrorCode = " + Num(ErrCode));
        RetryOrFail(Part, ErrCode, 0, ConnectionCodeText(ErrCode));
    } else {
        Display(Prefix + "  Status = " + Num(Part->StatusCode()));
        // The answer ended before the part had its bytes: the connection was cut.
        RetryOrFail(Part, ccConnectionReset, 0, ConnectionCodeText(ccConnectionReset));
    }
}

// A range answered at another place, or more than asked, is the server's passing mishap; an
// answer such as 404 or 403 will not change by asking again.
void TMultipartHttpDownloader::RetryOrFail(TMyHttpCli* Part, int ErrCode, int Status,
                                           const QString& Reason) {
    const bool Passing = PassingFailure(ErrCode, Status) || (Status >= 200 && Status < 300);
    if (Passing && Part->Failures < MaxTries) {
        RestartPart(Part);
        return;
    }
    Fail(ErrCode != ccCompleted ? ErrCode : Status, Reason);
    FinishIfAllDone(FailCode, FailReason);
}

// Tries the part again after a wait that grows with each failure in a row. A part of a
// multi-part download is fetched whole again; the single connection goes on where it stopped.
void TMultipartHttpDownloader::RestartPart(TMyHttpCli* Part) {
    Display("Restarting " + Num(Part->Index));
    if (!Single) {
        if (OnProgressSetPosition)
            OnProgressSetPosition(this, Part->Index, Part->StartOffset);
        Part->DataCount = 0;
        Part->SampledCount = 0;
    }
    Configure(Part);
    SetRange(Part);
    Part->Done = false;
    Part->Accepted = false;
    const int Delay = RetryDelay(Part);
    ++Part->Failures;
    Part->RetryTimer.start(Delay);
}

int TMultipartHttpDownloader::RetryDelay(const TMyHttpCli* Part) const {
    const qint64 Backoff =
        qMin<qint64>(qint64(RetryDelayMs) << qMin(Part->Failures, 20), MaxRetryDelayMs);
    const qint64 Asked = qMin<qint64>(Part->RetryAfterSec(), MaxRetryAfterSec) * 1000;
    return int(qMax(Backoff, Asked));
}

// Bytes a free connection should take over from a running part: its whole remainder (or half
// of a large one) when it has brought nothing for a while, half when it is too slow; else 0.
qint64 TMultipartHttpDownloader::Share(const TMyHttpCli* Part) const {
    if (Part->Done || !Part->Accepted || !Part->Busy())
        return 0;
    const qint64 Remaining = Needed(Part);
    if (Remaining <= 0)
        return 0;
    if (Ticks.elapsed() - Part->LastDataMs >= StealIdleMs)
        return Remaining < SplitFrom ? Remaining : Remaining / 2;
    if (Remaining >= SplitFrom && Part->BytesPerSecond > 0 &&
        double(Remaining) / Part->BytesPerSecond > SlowPartSec)
        return Remaining / 2;
    return 0;
}

// A finished part frees a connection: it takes over the end of a running part that holds the
// download up, a stalled or throttled one above all. Checked when a part ends and, while a
// connection is free, every ShareCheckMs.
void TMultipartHttpDownloader::ShareWork() {
    if (Single || Stopping() || AllDone()) {
        ShareTimer.stop();
        return;
    }
    for (;;) {
        qsizetype Running = 0;
        TMyHttpCli* Victim = nullptr;
        qint64 Take = 0;
        bool Queued = false; // parts still wait for a connection: none is free
        for (const auto& Part : PartList) {
            if (Part->Done)
                continue;
            Queued = Queued || Part->Waiting;
            ++Running;
            const qint64 Offered = Share(Part.get());
            if (Offered > Take) {
                Victim = Part.get();
                Take = Offered;
            }
        }
        if (Queued || Running >= qMin(PartCount, MaxConnections)) {
            ShareTimer.stop();
            return;
        }
        if (!ShareTimer.isActive())
            ShareTimer.start(ShareCheckMs);
        if (!Victim)
            return;
        const qint64 LastByte = qMin(Victim->EndOffset, ContentLength - 1);
        const qint64 From = LastByte - Take + 1;
        Display("Splitting " + Num(Victim->Index) + " at " + Num(From));
        const auto At = std::find_if(PartList.begin(), PartList.end(),
                                     [Victim](const auto& P) { return P.get() == Victim; });
        const int NewIndex = int(At - PartList.begin()) + 1;
        TMyHttpCli* Helper = NewPart(int(PartList.size()));
        auto Owned = std::move(PartList.back());
        PartList.pop_back();
        PartList.insert(PartList.begin() + NewIndex, std::move(Owned));
        for (size_t I = 0; I < PartList.size(); ++I)
            PartList[I]->Index = int(I);
        Helper->URL = Victim->URL;
        Helper->StartOffset = From;
        Helper->EndOffset = Victim->EndOffset;
        Victim->EndOffset = From - 1;
        if (OnProgressAddSegment)
            OnProgressAddSegment(this, From, Helper->EndOffset - From, From);
        SetRange(Helper);
        Helper->GetASync();
        if (Needed(Victim) == 0)
            Victim->Abort(); // everything it still waited for is the helper's now
    }
}

void TMultipartHttpDownloader::StopAllParts(TAfterStop Then) {
    AfterStop = Then;
    for (const auto& Part : PartList) {
        Part->RetryTimer.stop();
        Part->Abort();
    }
}

void TMultipartHttpDownloader::Fail(int Code, const QString& Reason) {
    Display(Reason);
    FailCode = Code;
    FailReason = Reason;
    for (const auto& Part : PartList) {
        Part->RetryTimer.stop();
        Part->Abort();
    }
}

void TMultipartHttpDownloader::FinishIfAllDone(int Code, const QString& Reason) {
    if (!AllDone())
        return;
    StatsTimer.stop();
    int Result = Code;
    QString Why = Reason;
    if ((Code == roDone || Code == roNothingLeft) && FileStream) {
        try {
            // A file that held more before (an earlier version) ends where the resource ends.
            FileStream->Resize(Single ? PartList[0]->DataCount : ContentLength);
        } catch (const Exception& Error) {
            Result = roWriteFailed;
            Why = QString::fromLocal8Bit(Error.what());
        }
    }
    UpdateStats();
    Display(QStringLiteral("All done"));
    if (PauseRequested) {
        try {
            SaveState();
        } catch (const Exception& Error) {
            Result = roWriteFailed;
            Why = QString::fromLocal8Bit(Error.what());
        }
    }
    RaiseRequestDone(Result, Why);
}

void TMultipartHttpDownloader::UpdateStats() {
    const bool Finished = AllDone() && !RestartQueued;
    const qint64 Now = Ticks.elapsed();
    if (Now != SampleTick)
        Speed = double(TotalReceived - SampleCount) * 8.0 / double(Now - SampleTick);
    Elapsed = double(StartedAt.msecsTo(QDateTime::currentDateTime())) / 86400000.0;
    Percent = ContentLength > 0 ? double(TotalReceived) * 100.0 / double(ContentLength) : 0;
    for (const auto& Part : PartList) {
        if (Now != SampleTick)
            Part->BytesPerSecond =
                double(Part->DataCount - Part->SampledCount) * 1000.0 / double(Now - SampleTick);
        Part->SampledCount = Part->DataCount;
    }
    ShowStats();
    SampleTick = Now;
    SampleCount = TotalReceived;
    // On the tick nearest to CheckpointMs: a timer's tick may come a little early.
    if (!Finished && Now - CheckpointTick + StatsTimer.interval() / 2 >= CheckpointMs)
        Checkpoint();
    if (Finished) {
        StatsTimer.stop();
        if (Elapsed > 0)
            Speed = double(TotalReceived) * 8.0 / (Elapsed * 86400000.0);
        ShowStats();
        FileStream.reset();
        Display(QStringLiteral("Done"));
    }
}

void TMultipartHttpDownloader::Abort() {
    AbortRequested = true;
    for (const auto& Part : PartList) {
        Part->RetryTimer.stop();
        Part->Abort();
    }
}

void TMultipartHttpDownloader::Pause() {
    if (StateFile.isEmpty())
        throw Exception("TMultipartHttpDownloader.Pause: No file name specified");
    PauseRequested = true;
    for (const auto& Part : PartList) {
        Part->RetryTimer.stop();
        Part->Abort();
    }
}

// Finished neighbours are written as one part: the file stays small however often the parts
// were split, and within what the reader takes.
TDownloadState TMultipartHttpDownloader::CurrentState() const {
    TDownloadState State;
    State.Url = URL;
    State.ContentLength = ContentLength;
    State.ETag = ProbeETag;
    State.LastModified = ProbeLastModified;
    for (const auto& Part : PartList) {
        const TPartState Saved{Part->StartOffset, Part->EndOffset, Part->DataCount,
                               Part->URL.isEmpty() ? URL : Part->URL};
        if (!Single && !State.Parts.isEmpty() && PartFinished(Saved, ContentLength) &&
            PartFinished(State.Parts.last(), ContentLength) &&
            State.Parts.last().URL == Saved.URL) {
            TPartState& Previous = State.Parts.last();
            Previous.EndOffset = Saved.EndOffset;
            Previous.DataCount = PartLength(Previous, ContentLength);
            continue;
        }
        State.Parts.append(Saved);
    }
    return State;
}

void TMultipartHttpDownloader::SaveState() {
    for (const auto& Part : PartList)
        Part->Done = PartFinished(
            TPartState{Part->StartOffset, Part->EndOffset, Part->DataCount, {}}, ContentLength);
    SaveDownloadState(StateFile, CurrentState());
}

bool TMultipartHttpDownloader::Checkpoint() {
    if (StateFile.isEmpty() || !FileStream || PartList.empty() || PartList[0]->IsProbe ||
        RestartQueued || AbortRequested || FailCode != 0 || AfterStop != asNothing)
        return false;
    CheckpointTick = Ticks.elapsed();
    try {
        FileStream->Sync();
        SaveDownloadState(StateFile, CurrentState());
        return true;
    } catch (const Exception& Error) {
        Display(QStringLiteral("Checkpoint failed: ") + QString::fromLocal8Bit(Error.what()));
        return false;
    }
}

void TMultipartHttpDownloader::LoadState() {
    const TDownloadState State = LoadDownloadState(StateFile);
    ReleaseParts();
    URL = State.Url;
    ContentLength = State.ContentLength;
    PartCount = int(State.Parts.size());
    Single = PartCount == 1;
    ProbeETag = State.ETag;
    ProbeLastModified = State.LastModified;
    Validator = !ProbeETag.isEmpty() && !ProbeETag.startsWith("W/") ? ProbeETag : ProbeLastModified;
    // Counts that reach beyond the file's end describe bytes that never reached the disk.
    const qint64 OnDisk = FileStream ? FileStream->Size() : MaxStateBytes;
    qint64 Received = 0;
    for (int I = 0; I < PartCount; ++I) {
        TPartState Saved = State.Parts[I];
        Saved.DataCount = qBound<qint64>(0, OnDisk - Saved.StartOffset, Saved.DataCount);
        TMyHttpCli* Part = NewPart(I);
        Part->URL = Saved.URL;
        Part->StartOffset = Saved.StartOffset;
        Part->EndOffset = Saved.EndOffset;
        Part->DataCount = Saved.DataCount;
        Part->Done = PartFinished(Saved, ContentLength);
        Received += Saved.DataCount;
    }
    ResetStats(Received);
}

void TMultipartHttpDownloader::Resume() {
    if (StateFile.isEmpty())
        throw Exception("TMultipartHttpDownloader.Resume: No file name specified");
    AbortRequested = false;
    PauseRequested = false;
    AfterStop = asNothing;
    FailCode = 0;
    FreshStarts = 0;
    LoadState();
    for (const auto& Part : PartList) {
        Configure(Part.get());
        SetRange(Part.get());
        Display("Resuming " + Num(Part->Index) + " Offset=" +
                Num(Part->StartOffset + Part->DataCount) + " DataCount=" + Num(Part->DataCount));
        if (OnProgressAddSegment)
            OnProgressAddSegment(this, Part->StartOffset, Part->EndOffset - Part->StartOffset,
                                 Part->StartOffset + Part->DataCount);
    }
    for (const auto& Part : PartList)
        Part->Waiting = !Part->Done;
    StartWaitingParts();
    StatsTimer.start();
    FinishIfAllDone(roNothingLeft, QStringLiteral("OK"));
}

// The end of a download reaches the owner from the event loop, so that the owner may release the
// engine in its handler: no code of the engine or its clients is on the stack then, and the
// handler runs as a copy, which the engine's release leaves alive.
void TMultipartHttpDownloader::RaiseRequestDone(int Code, const QString& Reason) {
    QMetaObject::invokeMethod(
        this,
        [this, Code, Reason] {
            if (const auto Handler = OnRequestDone)
                Handler(this, Code, Reason);
        },
        Qt::QueuedConnection);
}
