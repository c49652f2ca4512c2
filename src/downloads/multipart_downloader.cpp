#include "downloads/multipart_downloader.h"

#include "downloads/download_errors.h"
#include "downloads/download_state_file.h"
#include "downloads/part_answer.h"

#include <QDir>
#include <algorithm>

namespace {
QString Num(qint64 Value) {
    return QString::number(Value);
}

QByteArray ValidatorOf(const QByteArray& ETag, const QByteArray& LastModified) {
    // A weak ETag cannot guard a range; the date then does.
    return !ETag.isEmpty() && !ETag.startsWith("W/") ? ETag : LastModified;
}
} // namespace

TMyHttpCli::TMyHttpCli(QObject* Owner) : THttpCli(Owner) {
    RateLimited = true; // a download's parts share the speed limit
    RetryTimer.setSingleShot(true);
    // A server's Retry-After is a minimum: a coarse timer may fire up to 5 % early.
    RetryTimer.setTimerType(Qt::PreciseTimer);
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
    Raw->OnLocationChange = [this, Raw](THttpCli*) { PartLocationChange(Raw); };
    Raw->OnRequestDone = [this, Raw](THttpCli*, int ErrCode) {
        Raw->IsProbe ? ProbeDone(Raw, ErrCode) : PartDone(Raw, ErrCode);
    };
    connect(&Raw->RetryTimer, &QTimer::timeout, this, [this, Raw] {
        if (Raw->Phase != TPartPhase::RetryWait ||
            (Phase != TEngineState::Probing && !Transferring()))
            return;
        Launch(Raw);
    });
    Configure(Raw);
    if (PartList.size() <= size_t(Index))
        PartList.resize(size_t(Index) + 1);
    PartList[size_t(Index)] = std::move(Part);
    return Raw;
}

// The first request asks for the first FirstRequestBytes: a server that serves ranges says the
// length in its Content-Range, and sends no more than the first part can use.
void TMultipartHttpDownloader::AskFirstBytes(TMyHttpCli* Probe) const {
    if (!RangeInProbe)
        return;
    Probe->ContentRangeBegin = QStringLiteral("0");
    Probe->ContentRangeEnd = Num(FirstRequestBytes - 1);
}

void TMultipartHttpDownloader::Launch(TMyHttpCli* Part) {
    Part->Phase = TPartPhase::Running;
    Part->RequestedMs = Ticks.elapsed();
    Part->GetASync();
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

// Bytes the part still needs; -1 when that is unknown (one connection, length unknown).
qint64 TMultipartHttpDownloader::Needed(const TMyHttpCli* Part) const {
    const qint64 Length =
        PartLength(TPartState{Part->StartOffset, Part->EndOffset, 0, {}}, ContentLength);
    return Length < 0 ? -1 : qMax<qint64>(0, Length - Part->DataCount);
}

void TMultipartHttpDownloader::Start() {
    if (PartCount < 2)
        throw ERangeError("PartCount must be positive");
    FreshStarts = 0;
    RangeInProbe = true;
    StartProbe();
}

void TMultipartHttpDownloader::StartProbe() {
    Phase = TEngineState::Probing;
    Goal = TStopGoal::None;
    FailCode = 0;
    FailReason.clear();
    Detail.clear();
    Kind = fkNone;
    Single = false;
    Planned = false;
    Served = false;
    Validator.clear();
    ProbeETag.clear();
    ProbeLastModified.clear();
    ContentLength = 0;
    WrittenBackAt = 0;
    SetupMs = 0;
    ResetStats(0);
    ShowStats();
    ReleaseParts();
    TMyHttpCli* Probe = NewPart(0);
    Probe->IsProbe = true;
    Probe->URL = URL;
    AskFirstBytes(Probe);
    Launch(Probe);
    Display(QStringLiteral("GetASync"));
}

// The first answer: a range from byte 0 gives the length and goes on as the first part; a whole
// answer means the server ignores ranges, and it goes on as the one connection.
void TMultipartHttpDownloader::ProbeHeaderEnd(TMyHttpCli* Probe) {
    const int Status = Probe->StatusCode();
    const TContentRange Range = Probe->ContentRange();
    const qint64 Length = Status == 206 && Range.Valid ? Range.Total : Probe->ContentLength();
    if (Length > 0) {
        Display("HeaderEnd ContentLength = " + Num(Length));
        Display("HeaderEnd AcceptRanges = " + Probe->AcceptRanges());
        Display("HeaderEnd DocName = " + Probe->DocName());
    }
    Display("HeaderEnd StatusCode = " + Num(Status) + u' ' + Probe->ReasonPhrase());
    if (Phase != TEngineState::Probing)
        return; // stopping: the probe is aborted
    if (Status >= 300 && Status < 400 && !Probe->Location().isEmpty())
        return; // followed by the client
    const bool FromStart = Status == 206 && Range.Valid && Range.First == 0;
    if (!FromStart && Status != 200)
        return; // refused: its done event decides
    ProbeETag = Probe->ETag();
    ProbeLastModified = Probe->LastModified();
    Validator = ValidatorOf(ProbeETag, ProbeLastModified);
    Served = true;
    Probe->IsProbe = false;
    Probe->Failures = 0;
    Probe->Accepted = true;
    Probe->LastDataMs = Ticks.elapsed();
    Probe->AcceptedMs = Probe->LastDataMs;
    Probe->AcceptedCount = 0;
    Probe->AnswerEnd = FromStart ? Range.Last : -1;
    SetupMs = Probe->AcceptedMs - Probe->RequestedMs;
    if (FromStart && Range.Total > 0) {
        ContentLength = Range.Total;
        ShowStats();
        LayOut(Probe);
        return;
    }
    // No length to split, or no ranges: this response is the one connection.
    ContentLength = Length;
    ShowStats();
    GoSingle(Probe);
}

void TMultipartHttpDownloader::GoSingle(TMyHttpCli* Part) {
    Display(QStringLiteral("Single connection"));
    Phase = TEngineState::Single;
    Single = true;
    Planned = true;
    Part->StartOffset = 0;
    Part->EndOffset = ContentLength;
    Part->DataCount = 0;
    if (OnProgressAddSegment)
        OnProgressAddSegment(this, 0, ContentLength, 0);
    StatsTimer.start();
    QMetaObject::invokeMethod(
        this, [this] { Checkpoint(); }, Qt::QueuedConnection);
}

void TMultipartHttpDownloader::ProbeDone(TMyHttpCli* Probe, int ErrCode) {
    Display(QStringLiteral("GetASyncRequestDone"));
    Probe->Phase = TPartPhase::Idle;
    if (Phase == TEngineState::Stopping) {
        SettleWhenQuiet();
    } else if (ErrCode != ccCompleted) {
        Display("ErrorCode = " + Num(ErrCode));
        Detail = Probe->ReasonPhrase();
        RetryProbeOrEnd(Probe, ErrCode, 0, ConnectionCodeText(ErrCode));
    } else if (Probe->StatusCode() == 416 && RangeInProbe) {
        const TContentRange Range = Probe->ContentRange();
        if (Range.Total == 0) { // "bytes */0": an empty resource
            ContentLength = 0;
            Planned = true;
            Single = true;
            Probe->IsProbe = false;
            Complete(roDone);
            return;
        }
        // A server that refuses the open range is asked once more without one, from the event
        // loop: the probe that runs this handler is released by the new start.
        Display(QStringLiteral("Trying again without a range"));
        RangeInProbe = false;
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (Phase == TEngineState::Probing)
                    StartProbe();
            },
            Qt::QueuedConnection);
    } else {
        Display("StatusCode = " + Num(Probe->StatusCode()) + u' ' + Probe->ReasonPhrase());
        Detail = Num(Probe->StatusCode()) + u' ' + Probe->ReasonPhrase();
        RetryProbeOrEnd(Probe, ccCompleted, Probe->StatusCode(), Probe->ReasonPhrase());
    }
}

void TMultipartHttpDownloader::RetryProbeOrEnd(TMyHttpCli* Probe, int ErrCode, int Status,
                                               const QString& Reason) {
    if (!Retries.TryAgain(ErrCode, Status, Probe->Failures, false)) {
        Kind = ErrCode != ccCompleted ? FailureKindOf(ErrCode) : fkHttpRefusal;
        End(TEngineState::Failed, ErrCode != ccCompleted ? ErrCode : Status, Reason);
        return;
    }
    Display(QStringLiteral("Trying again: ") + Reason);
    const int Delay = Retries.DelayMs(Probe->Failures, Probe->RetryAfterSec());
    ++Probe->Failures;
    AskFirstBytes(Probe);
    Probe->Phase = TPartPhase::RetryWait;
    Probe->RetryTimer.start(Delay);
}

// The parts of this run, the first answer's connection going on as the first of them; the others
// start from the event loop (no request may start inside another's callback).
void TMultipartHttpDownloader::LayOut(TMyHttpCli* First) {
    Phase = TEngineState::Running;
    Planned = true;
    PartCount = PartsFor(ContentLength, PartCount, MaxParts, MinPartBytes);
    QList<TPartState> Ranges = LayOutParts(ContentLength, PartCount);
    // The first answer brings only the first bytes: the rest of the first range is fetched at
    // the same time as the other parts, by one of its own.
    if (First->AnswerEnd >= 0 && First->AnswerEnd < qMin(Ranges[0].EndOffset, ContentLength - 1)) {
        Ranges.insert(1, TPartState{First->AnswerEnd + 1, Ranges[0].EndOffset, 0, {}});
        Ranges[0].EndOffset = First->AnswerEnd;
    }
    for (int I = 0; I < int(Ranges.size()); ++I) {
        TMyHttpCli* Part = I == 0 ? First : NewPart(I);
        Part->URL = URL;
        Part->StartOffset = Ranges[I].StartOffset;
        Part->EndOffset = Ranges[I].EndOffset;
        Part->DataCount = 0;
        if (OnProgressAddSegment)
            OnProgressAddSegment(this, Part->StartOffset, Part->EndOffset - Part->StartOffset,
                                 Part->StartOffset);
        if (I == 0)
            continue;
        // A range at or beyond the end of a small resource is not asked for.
        Part->Phase = Needed(Part) == 0 ? TPartPhase::Finished : TPartPhase::Queued;
        if (Part->Phase == TPartPhase::Queued)
            SetRange(Part);
    }
    StatsTimer.start();
    QMetaObject::invokeMethod(this, &TMultipartHttpDownloader::StartParts, Qt::QueuedConnection);
}

void TMultipartHttpDownloader::StartParts() {
    if (Phase != TEngineState::Running)
        return;
    StartQueuedParts();
    Display(QStringLiteral("GetASync"));
    Checkpoint(); // from now on, a crash leaves a state file
}

void TMultipartHttpDownloader::StartQueuedParts() {
    if (Phase != TEngineState::Running)
        return;
    int Running = 0;
    for (const auto& Part : PartList)
        Running += Part->Phase == TPartPhase::Running || Part->Phase == TPartPhase::RetryWait;
    for (const auto& Part : PartList) {
        if (Running >= MaxConnections)
            return;
        if (Part->Phase == TPartPhase::Queued) {
            Launch(Part.get());
            ++Running;
        }
    }
}

// The rest over one connection, after a part found that the server ignores ranges.
void TMultipartHttpDownloader::StartSingle() {
    ReleaseParts();
    TMyHttpCli* Part = NewPart(0);
    Part->URL = URL;
    TotalReceived = 0;
    SampleCount = 0;
    GoSingle(Part);
    SetRange(Part);
    Launch(Part);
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
    if (!Transferring())
        return;
    const int Status = Part->StatusCode();
    if (Status >= 300 && Status < 400 && !Part->Location().isEmpty())
        return; // followed by the client
    TPartRequest Asked;
    Asked.From = Single ? Part->DataCount : Part->StartOffset + Part->DataCount;
    Asked.LastByte = qMin(Part->EndOffset, ContentLength - 1);
    Asked.ContentLength = ContentLength;
    Asked.ETag = ProbeETag;
    Asked.LastModified = ProbeLastModified;
    Asked.Single = Single;
    const TPartAnswer Answer{Status, Part->ContentRange(), Part->ContentLength(), Part->ETag(),
                             Part->LastModified()};
    switch (CheckPartAnswer(Asked, Answer)) {
    case pvAcceptWhole:
        if (Part->DataCount > 0)
            Display(QStringLiteral("Restarting 0 from the first byte"));
        TotalReceived -= Part->DataCount;
        Part->DataCount = 0;
        if (ContentLength <= 0)
            ContentLength = Part->ContentLength();
        Part->EndOffset = ContentLength;
        [[fallthrough]];
    case pvAccept:
        Part->Accepted = true;
        Part->LastDataMs = Ticks.elapsed();
        Part->AcceptedMs = Part->LastDataMs;
        Part->AcceptedCount = Part->DataCount;
        Part->AnswerEnd = Answer.Range.Valid && Answer.Status == 206 ? Answer.Range.Last : -1;
        SetupMs = qMax(SetupMs, Part->AcceptedMs - Part->RequestedMs);
        Served = true;
        return;
    case pvRefuse:
        Part->Rejected = Status;
        Part->RejectedReason = Part->ReasonPhrase();
        Part->Abort();
        return;
    case pvOneConnection:
        Stop(TStopGoal::OneConnection);
        return;
    case pvStartAgain:
        Stop(TStopGoal::StartAgain);
        return;
    }
}

void TMultipartHttpDownloader::PartDocData(TMyHttpCli* Part, const char* Data, qint64 Length) {
    if (Length < 1 || !Transferring() || !Part->Accepted || !FileStream)
        return;
    const qint64 Need = Needed(Part);
    const qint64 Taken = Need >= 0 ? qMin(Length, Need) : Length;
    if (Taken > 0) {
        try {
            FileStream->WriteAt(Part->StartOffset + Part->DataCount, Data, Taken);
        } catch (const Exception& Error) {
            const QString Why = QString::fromLocal8Bit(Error.what());
            Fail(roWriteFailed, Why, Why, fkWrite);
            return;
        }
        Part->DataCount += Taken;
        Part->Failures = 0; // bytes came: the tries in a row start again
        Part->LastDataMs = Ticks.elapsed();
        TotalReceived += Taken;
        if (TotalReceived - WrittenBackAt >= WriteBackBytes) {
            WrittenBackAt = TotalReceived;
            FileStream->StartWriteBack(); // the sync at the end then waits for little
        }
        if (OnProgressSetPosition)
            OnProgressSetPosition(this, Part->Index, Part->StartOffset + Part->DataCount);
    }
    if (Need >= 0 && Length > Need)
        Part->Abort(); // more than the range: the part has all it needs
}

void TMultipartHttpDownloader::PartLocationChange(TMyHttpCli* Part) {
    if (Part->IsProbe) {
        AskFirstBytes(Part);
        return;
    }
    Display("LocationChange = " + Part->Location());
    SetRange(Part);
}

void TMultipartHttpDownloader::PartDone(TMyHttpCli* Part, int ErrCode) {
    Part->RetryTimer.stop();
    const bool HasAll = Needed(Part) == 0 ||
                        (Single && ErrCode == ccCompleted && Part->Accepted && Needed(Part) < 0);
    Part->Phase = HasAll ? TPartPhase::Finished : TPartPhase::Idle;
    const QString Prefix = "Download done index = " + Num(Part->Index);
    if (Phase == TEngineState::Stopping) {
        if (Goal == TStopGoal::Abort)
            Display(Prefix + " Aborted");
        else if (Goal == TStopGoal::Pause)
            Display(Prefix + " Paused");
        SettleWhenQuiet();
        return;
    }
    if (!Transferring())
        return;
    if (HasAll) {
        Display(Prefix + " OK");
        Part->Failures = 0;
        if (Single && ContentLength < 0)
            ContentLength = Part->DataCount;
        if (EveryPartIs(TPartPhase::Finished)) {
            Complete(roDone);
            return;
        }
        StartQueuedParts();
        ShareWork();
    } else if (Part->Rejected != 0) {
        Display(Prefix + "  Status = " + Num(Part->Rejected));
        Detail = Num(Part->Rejected) + u' ' + Part->RejectedReason;
        RetryOrFail(Part, ccCompleted, Part->Rejected, Part->RejectedReason);
    } else if (ErrCode != ccCompleted) {
        Display(Prefix + "  ErrorCode = " + Num(ErrCode));
        Detail = Part->ReasonPhrase();
        RetryOrFail(Part, ErrCode, 0, ConnectionCodeText(ErrCode));
    } else if (!Single && Part->Accepted && Part->AnswerEnd >= 0 &&
               Part->StartOffset + Part->DataCount == Part->AnswerEnd + 1) {
        // The answer brought all it promised (the first request's bounded range): the part asks
        // for the rest of its range at once.
        Display("Continuing " + Num(Part->Index));
        SetRange(Part);
        Launch(Part);
    } else {
        Display(Prefix + "  Status = " + Num(Part->StatusCode()));
        // The answer ended before the part had its bytes: the connection was cut.
        Detail = QStringLiteral("the connection was closed before the part's last byte");
        RetryOrFail(Part, ccConnectionReset, 0, ConnectionCodeText(ccConnectionReset));
    }
}

void TMultipartHttpDownloader::RetryOrFail(TMyHttpCli* Part, int ErrCode, int Status,
                                           const QString& Reason) {
    if (Retries.TryAgain(ErrCode, Status, Part->Failures, Served)) {
        RestartPart(Part);
        return;
    }
    Fail(ErrCode != ccCompleted ? ErrCode : Status, Reason, Detail,
         ErrCode != ccCompleted ? FailureKindOf(ErrCode) : fkHttpRefusal);
}

// Tries the part again after a wait that grows with each failure in a row. A part of a
// multi-part download is fetched whole again; the single connection goes on where it stopped.
void TMultipartHttpDownloader::RestartPart(TMyHttpCli* Part) {
    Display("Restarting " + Num(Part->Index));
    if (!Single) {
        if (OnProgressSetPosition)
            OnProgressSetPosition(this, Part->Index, Part->StartOffset);
        TotalReceived -= Part->DataCount;
        Part->DataCount = 0;
        Part->SampledCount = 0;
    }
    Configure(Part);
    SetRange(Part);
    Part->Accepted = false;
    const int Delay = Retries.DelayMs(Part->Failures, Part->RetryAfterSec());
    ++Part->Failures;
    Part->Phase = TPartPhase::RetryWait;
    Part->RetryTimer.start(Delay);
}

// A finished part frees a connection: it takes over the end of a running part that holds the
// download up, a stalled or throttled one above all. Checked when a part ends and, while a
// connection is free, every ShareCheckMs.
void TMultipartHttpDownloader::ShareWork() {
    if (Phase != TEngineState::Running) {
        ShareTimer.stop();
        return;
    }
    for (;;) {
        int Busy = 0;
        TMyHttpCli* Victim = nullptr;
        qint64 Take = 0;
        bool Queued = false; // parts still wait for a connection: none is free
        for (const auto& Part : PartList) {
            Queued = Queued || Part->Phase == TPartPhase::Queued;
            if (Part->Phase != TPartPhase::Running && Part->Phase != TPartPhase::RetryWait)
                continue;
            ++Busy;
            if (Part->Phase != TPartPhase::Running || !Part->Accepted || !Part->Busy())
                continue;
            const TRunningPart Seen{Needed(Part.get()), Ticks.elapsed() - Part->LastDataMs,
                                    RateOf(Part.get()), SetupMs};
            const qint64 Offered = TakeOverShare(Seen, TakeOver);
            if (Offered > Take) {
                Victim = Part.get();
                Take = Offered;
            }
        }
        if (Queued || Busy == 0 || Busy >= qMin(PartCount, MaxConnections)) {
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
        Launch(Helper);
        if (Needed(Victim) == 0)
            Victim->Abort(); // everything it still waited for is the helper's now
    }
}

// The part's rate over the last statistics second; before the first one, since its answer began
// (once that is long enough to say more than a connection's first round trips).
double TMultipartHttpDownloader::RateOf(const TMyHttpCli* Part) const {
    if (Part->BytesPerSecond > 0)
        return Part->BytesPerSecond;
    const qint64 Ms = Ticks.elapsed() - Part->AcceptedMs;
    const bool LongEnough = Ms >= qMax<qint64>(100, 4 * SetupMs);
    return LongEnough ? double(Part->DataCount - Part->AcceptedCount) * 1000.0 / double(Ms) : 0;
}

void TMultipartHttpDownloader::Stop(TStopGoal NewGoal) {
    if (Phase == TEngineState::Idle)
        return; // never started: nothing to stop, nothing to report
    if (Phase == TEngineState::Stopping) {
        Goal = std::max(Goal, NewGoal);
    } else {
        Goal = NewGoal;
        Phase = TEngineState::Stopping;
    }
    ShareTimer.stop();
    for (const auto& Part : PartList) {
        Part->RetryTimer.stop();
        if (Part->Phase == TPartPhase::Queued || Part->Phase == TPartPhase::RetryWait)
            Part->Phase = TPartPhase::Idle;
        if (Part->Phase == TPartPhase::Running)
            Part->Abort(); // its done event comes from the event loop
    }
    SettleWhenQuiet();
}

void TMultipartHttpDownloader::Fail(int Code, const QString& Reason, const QString& Why,
                                    TFailureKind Class) {
    Display(Reason);
    if (Phase == TEngineState::Stopping && Goal >= TStopGoal::Fail)
        return; // the first failure is the one reported
    Kind = Class;
    FailCode = Code;
    FailReason = Reason;
    Detail = Why;
    Stop(TStopGoal::Fail);
}

bool TMultipartHttpDownloader::AnyPartIs(TPartPhase Wanted) const {
    return std::any_of(PartList.begin(), PartList.end(),
                       [Wanted](const auto& Part) { return Part->Phase == Wanted; });
}

bool TMultipartHttpDownloader::EveryPartIs(TPartPhase Wanted) const {
    return std::all_of(PartList.begin(), PartList.end(),
                       [Wanted](const auto& Part) { return Part->Phase == Wanted; });
}

void TMultipartHttpDownloader::SettleWhenQuiet() {
    if (SettlePending || AnyPartIs(TPartPhase::Running))
        return;
    SettlePending = true;
    QMetaObject::invokeMethod(this, &TMultipartHttpDownloader::Settle, Qt::QueuedConnection);
}

// No part runs any more: the stop reaches its goal.
void TMultipartHttpDownloader::Settle() {
    SettlePending = false;
    if (Phase != TEngineState::Stopping || AnyPartIs(TPartPhase::Running))
        return; // a part started meanwhile; its done event settles
    QString Why;
    switch (Goal) {
    case TStopGoal::None:
    case TStopGoal::Abort:
        if (!Planned)
            End(TEngineState::Aborted, ccAborted, QStringLiteral("Download failed"));
        else
            End(TEngineState::Aborted, roAborted, QStringLiteral("Transfert aborted"));
        return;
    case TStopGoal::Pause:
        if (!Planned) { // stopped before the length was known: nothing to save
            End(TEngineState::Aborted, ccAborted, QStringLiteral("Download failed"));
        } else if (!SaveStateAfterSync(&Why)) {
            Detail = Why;
            Kind = fkWrite;
            End(TEngineState::Failed, roWriteFailed, Why);
        } else {
            End(TEngineState::Paused, roPaused, QStringLiteral("Transfert paused"));
        }
        return;
    case TStopGoal::Fail:
        // What was written stays resumable, and the file is never taken for complete.
        if (Planned && !SaveStateAfterSync(&Why))
            Display(QStringLiteral("Unable to save the state: ") + Why);
        End(TEngineState::Failed, FailCode, FailReason);
        return;
    case TStopGoal::StartAgain:
        if (++FreshStarts > MaxFreshStarts) {
            Kind = fkResourceChanged;
            End(TEngineState::Failed, roResourceChanged,
                QStringLiteral("The resource kept changing during the download"));
            return;
        }
        Display(QStringLiteral("The resource changed: starting again"));
        StartProbe();
        return;
    case TStopGoal::OneConnection:
        Display(QStringLiteral("Single connection"));
        StartSingle();
        return;
    }
}

// Every byte is there: the file ends where the resource ends and reaches the disk before the
// owner is told (and writes its completed record).
void TMultipartHttpDownloader::Complete(int Code) {
    int Result = Code;
    QString Why = QStringLiteral("OK");
    if (FileStream) {
        try {
            // A file that held more before (an earlier version) ends where the resource ends.
            FileStream->Resize(Single ? PartList[0]->DataCount : qMax<qint64>(0, ContentLength));
            FileStream->Sync();
        } catch (const Exception& Error) {
            Result = roWriteFailed;
            Why = QString::fromLocal8Bit(Error.what());
            Detail = Why;
            Kind = fkWrite;
        }
    }
    End(Result == Code ? TEngineState::Done : TEngineState::Failed, Result, Why);
}

void TMultipartHttpDownloader::End(TEngineState Final, int Code, const QString& Reason) {
    Phase = Final;
    Goal = TStopGoal::None;
    StatsTimer.stop();
    ShareTimer.stop();
    for (const auto& Part : PartList)
        Part->RetryTimer.stop();
    UpdateStats();
    Display(QStringLiteral("All done"));
    // Reaches the owner from the event loop, so that the owner may release the engine in its
    // handler; the handler runs as a copy, which the engine's release leaves alive.
    QMetaObject::invokeMethod(
        this,
        [this, Code, Reason] {
            if (const auto Handler = OnRequestDone)
                Handler(this, Code, Reason);
        },
        Qt::QueuedConnection);
}

bool TMultipartHttpDownloader::SaveStateAfterSync(QString* Why) {
    try {
        if (FileStream)
            FileStream->Sync();
        SaveDownloadState(StateFile, CurrentState());
        return true;
    } catch (const Exception& Error) {
        *Why = QString::fromLocal8Bit(Error.what());
        return false;
    }
}

void TMultipartHttpDownloader::UpdateStats() {
    const bool Ended = !Transferring() && Phase != TEngineState::Stopping;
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
    if (!Ended && Now - CheckpointTick + StatsTimer.interval() / 2 >= CheckpointMs)
        Checkpoint();
    if (Ended) {
        if (Elapsed > 0)
            Speed = double(TotalReceived) * 8.0 / (Elapsed * 86400000.0);
        ShowStats();
        FileStream.reset();
        Display(QStringLiteral("Done"));
    }
}

void TMultipartHttpDownloader::Abort() {
    Stop(TStopGoal::Abort);
}

void TMultipartHttpDownloader::Pause() {
    if (StateFile.isEmpty())
        throw Exception("TMultipartHttpDownloader.Pause: No file name specified");
    Stop(TStopGoal::Pause);
}

TDownloadState TMultipartHttpDownloader::CurrentState() const {
    TDownloadState State;
    State.Url = URL;
    State.ContentLength = ContentLength;
    State.ETag = ProbeETag;
    State.LastModified = ProbeLastModified;
    for (const auto& Part : PartList)
        State.Parts.append(TPartState{Part->StartOffset, Part->EndOffset, Part->DataCount,
                                      Part->URL.isEmpty() ? URL : Part->URL});
    if (!Single)
        State.Parts = MergeFinishedNeighbours(State.Parts, ContentLength);
    return State;
}

bool TMultipartHttpDownloader::Checkpoint() {
    if (StateFile.isEmpty() || !FileStream || !Planned || !Transferring())
        return false;
    CheckpointTick = Ticks.elapsed();
    QString Why;
    if (SaveStateAfterSync(&Why))
        return true;
    Display(QStringLiteral("Checkpoint failed: ") + Why);
    return false;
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
    Validator = ValidatorOf(ProbeETag, ProbeLastModified);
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
        Part->Phase =
            PartFinished(Saved, ContentLength) ? TPartPhase::Finished : TPartPhase::Queued;
        Received += Saved.DataCount;
    }
    ResetStats(Received);
}

void TMultipartHttpDownloader::Resume() {
    if (StateFile.isEmpty())
        throw Exception("TMultipartHttpDownloader.Resume: No file name specified");
    Goal = TStopGoal::None;
    FailCode = 0;
    FailReason.clear();
    Detail.clear();
    Kind = fkNone;
    FreshStarts = 0;
    Served = false;
    RangeInProbe = true;
    LoadState();
    Planned = true;
    Phase = Single ? TEngineState::Single : TEngineState::Running;
    for (const auto& Part : PartList) {
        Configure(Part.get());
        SetRange(Part.get());
        Display("Resuming " + Num(Part->Index) + " Offset=" +
                Num(Part->StartOffset + Part->DataCount) + " DataCount=" + Num(Part->DataCount));
        if (OnProgressAddSegment)
            OnProgressAddSegment(this, Part->StartOffset, Part->EndOffset - Part->StartOffset,
                                 Part->StartOffset + Part->DataCount);
    }
    if (EveryPartIs(TPartPhase::Finished)) {
        Complete(roNothingLeft);
        return;
    }
    StatsTimer.start();
    if (Single) {
        Launch(PartList[0].get());
        return;
    }
    StartQueuedParts();
}
