#pragma once

#include "downloads/download_state_file.h"
#include "downloads/file_stream.h"
#include "downloads/http_cli.h"
#include "downloads/part_planner.h"
#include "downloads/retry_policy.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

// Where a part stands.
enum class TPartPhase {
    Idle,      // no request, bytes still missing (stopped, or not started yet)
    Queued,    // to be started when a connection is free
    RetryWait, // its last request failed; the next one starts when RetryTimer fires
    Running,   // a request is on its way: its done event will come
    Finished,  // holds every byte of its range
};

// One part's client: its range and what it has written.
class TMyHttpCli final : public THttpCli {
    Q_OBJECT

public:
    explicit TMyHttpCli(QObject* Owner = nullptr);

    qint64 DataCount = 0;   // bytes written from StartOffset on
    qint64 StartOffset = 0; // first byte of the range
    qint64 EndOffset = 0;   // last byte asked for (the last part: the length)
    int Index = 0;
    TPartPhase Phase = TPartPhase::Idle;

    bool IsProbe = false;   // the first request, which learns the length
    bool Accepted = false;  // the current response was checked and may be written
    int Rejected = 0;       // status of a response that was refused
    QString RejectedReason; // and its reason phrase
    int Failures = 0;       // failed tries in a row, for the wait before the next
    QTimer RetryTimer;
    qint64 LastDataMs = 0;   // when its current response last brought bytes (or began)
    qint64 SampledCount = 0; // DataCount at the last statistics sample
    double BytesPerSecond = 0;
    qint64 RequestedMs = 0;   // when its current request was sent
    qint64 AcceptedMs = 0;    // when its current answer was accepted
    qint64 AcceptedCount = 0; // and DataCount then
    qint64 AnswerEnd = -1;    // the last byte its current answer promised; -1: to the end
};

// Where the download stands. Stopping waits for the done event of every running part, then
// Settle goes where StopGoal says:
//
//   Idle --Start--> Probing --206 from byte 0--> Running --all parts finished--> Done
//                      |   \--200 / unknown length--> Single --finished--> Done
//                      \--refused / failed--> Failed
//   Running, Single --Pause / Abort / failure / other version / no ranges--> Stopping
//   Stopping --no part running--> Paused (state file) | Failed (state file) | Aborted
//                                 | Probing (the resource changed) | Single (ranges ignored)
//   Idle, Paused, Failed, Aborted --Resume--> Running or Single
enum class TEngineState { Idle, Probing, Running, Single, Stopping, Paused, Failed, Aborted, Done };
enum class TStopGoal { None, OneConnection, StartAgain, Pause, Fail, Abort }; // by precedence

// Downloads one HTTP resource into a file as PartCount byte ranges fetched at the same time.
// The first request asks for the first bytes as a range (bytes=0-262143): its answer gives the
// length and the validator and goes on as the first part (which then asks for the rest of its
// range); the other parts follow, each writing every block at its offset after its response was
// checked. A server that ignores ranges, or a resource
// of unknown length, is fetched over that one connection. Lives on the main thread, never blocks;
// OnRequestDone comes exactly once per Start or Resume (and per Pause or Abort of an ended
// download), always from the event loop.
class TMultipartHttpDownloader final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMultipartHttpDownloader)

public:
    explicit TMultipartHttpDownloader(QObject* Owner = nullptr);
    ~TMultipartHttpDownloader() override;

    QString URL;
    QString Username;
    QString Password;
    QString Proxy;
    QString ProxyPort;
    QString SocksServer;
    QString SocksPort;
    QString SocksLevel;
    int PartCount = 10;
    // The open output file. The engine releases it when the download ends; the owner may release
    // it earlier (after Pause or Abort).
    std::unique_ptr<TFileStream> FileStream;
    THttpAuthType ServerAuth = httpAuthNone;
    // Given to every request (see THttpCli): the browser's session and the extra trusted CAs.
    TBrowserSession Session;
    QString ExtraCaFile;

    QString StateFileName() const { return StateFile; }
    // A name without a folder is taken in the current folder (".\" or "./" before it).
    void SetStateFileName(const QString& Name);

    std::function<void(QObject* Sender, const QString& Msg)> OnDisplay;
    std::function<void(QObject* Sender, int ErrorCode, const QString& Reason)> OnRequestDone;
    std::function<void(QObject* Sender, qint64 StartOffset, qint64 ASpan, qint64 InitPos)>
        OnProgressAddSegment;
    std::function<void(QObject* Sender, int Index, qint64 Position)> OnProgressSetPosition;
    std::function<void(QObject* Sender)> OnShowStats;

    // Raises ERangeError "PartCount must be positive" when PartCount is below 2.
    void Start();
    void Abort();
    // Raise Exception "...: No file name specified" without a state file name.
    void Pause();
    void Resume();
    // While the parts run, the state file is rewritten every CheckpointMs (at the statistics'
    // pace), and once at once when the parts are laid out: the file's data first reaches the
    // disk, then the counts that describe it replace the state file in one step, so a crash or a
    // power cut loses at most that time. False when there is nothing to describe (the first
    // answer has not come, the download is stopping) or the writing failed (the download goes
    // on).
    bool Checkpoint();
    int CheckpointMs = 5000;

    TEngineState State() const { return Phase; }
    bool SingleConnection() const { return Single; }
    const std::vector<std::unique_ptr<TMyHttpCli>>& Parts() const { return PartList; }
    // The system's own words for the last failure ("Could not resolve host: media.example",
    // "No space left on device", the server's status line); empty when there was none.
    QString FailureDetail() const { return Detail; }
    // The class of the last failure; fkNone after a success, a pause or an abort.
    TFailureKind Failure() const { return Kind; }

    qint64 ContentLength = 0;
    qint64 TotalReceived = 0;
    double Percent = 0;
    double Speed = 0;   // kilobits per second
    double Elapsed = 0; // days

    TRetryPolicy Retries;
    // At most this many connections at once, however many parts there are (a state file may hold
    // thousands); and at most MaxParts parts, none below MinPartBytes unless PartCount asks for
    // no more than ten.
    int MaxConnections = 16;
    static constexpr int MaxParts = 256;
    static constexpr qint64 MinPartBytes = 64 * 1024;
    // A part that receives nothing for this long fails and is tried again.
    int StallTimeoutSec = 60;
    // How often a resource that changes under the download is fetched from scratch.
    int MaxFreshStarts = 3;
    // When a connection is free, a running part shares the end of its range with a new one (see
    // TakeOverShare); looked at every ShareCheckMs while a connection is free.
    TTakeOverRule TakeOver;
    int ShareCheckMs = 25;
    // What the first request asks for: enough for the first part of a small file, and no more
    // than a connection brings in a moment (a server sends what was asked, used or not).
    qint64 FirstRequestBytes = 256 * 1024;
    // Every this many bytes, the system is asked to start writing them to the disk.
    qint64 WriteBackBytes = 32 * 1024 * 1024;

private:
    void Display(const QString& Msg);
    void ShowStats();
    TMyHttpCli* NewPart(int Index);
    void Configure(TMyHttpCli* Part);
    void ReleaseParts();
    void ResetStats(qint64 AlreadyReceived);

    void StartProbe();
    void ProbeHeaderEnd(TMyHttpCli* Probe);
    void ProbeDone(TMyHttpCli* Probe, int ErrCode);
    void RetryProbeOrEnd(TMyHttpCli* Probe, int ErrCode, int Status, const QString& Reason);
    void LayOut(TMyHttpCli* First);
    void StartParts();
    void GoSingle(TMyHttpCli* Part);
    void StartSingle();
    void PartHeaderEnd(TMyHttpCli* Part);
    void PartDocData(TMyHttpCli* Part, const char* Data, qint64 Length);
    void PartLocationChange(TMyHttpCli* Part);
    void PartDone(TMyHttpCli* Part, int ErrCode);
    void RetryOrFail(TMyHttpCli* Part, int ErrCode, int Status, const QString& Reason);
    void RestartPart(TMyHttpCli* Part);
    void SetRange(TMyHttpCli* Part);
    void StartQueuedParts();
    void ShareWork();
    qint64 Needed(const TMyHttpCli* Part) const;
    double RateOf(const TMyHttpCli* Part) const;
    void Launch(TMyHttpCli* Part); // its request goes out
    void AskFirstBytes(TMyHttpCli* Probe) const;
    bool Transferring() const {
        return Phase == TEngineState::Running || Phase == TEngineState::Single;
    }

    // Every stop goes through here: running parts are aborted, and Settle runs once none is left.
    void Stop(TStopGoal Goal);
    void Fail(int Code, const QString& Reason, const QString& Why, TFailureKind Class);
    void SettleWhenQuiet();
    bool AnyPartIs(TPartPhase Wanted) const;
    bool EveryPartIs(TPartPhase Wanted) const;
    void Settle();
    void Complete(int Code);
    void End(TEngineState Final, int Code, const QString& Reason);
    bool SaveStateAfterSync(QString* Why);

    void UpdateStats();
    TDownloadState CurrentState() const;
    void LoadState();

    QString StateFile;
    std::vector<std::unique_ptr<TMyHttpCli>> PartList;
    QTimer StatsTimer;
    QTimer ShareTimer;
    QElapsedTimer Ticks;
    qint64 SampleCount = 0;
    qint64 SampleTick = 0;
    qint64 CheckpointTick = 0;
    qint64 WrittenBackAt = 0;
    qint64 SetupMs = 0; // the longest wait from a request to its answer's header, in this run
    QDateTime StartedAt;

    TEngineState Phase = TEngineState::Idle;
    TStopGoal Goal = TStopGoal::None;
    bool SettlePending = false;
    bool Single = false;
    bool Planned = false;     // the parts exist: there is a state to save
    bool Served = false;      // the resource was served in this run: later refusals may pass
    bool RangeInProbe = true; // the first request asks for a range (FirstRequestBytes)
    QByteArray Validator;
    QByteArray ProbeETag;
    QByteArray ProbeLastModified;
    int FreshStarts = 0;
    int FailCode = 0;
    QString FailReason;
    QString Detail;
    TFailureKind Kind = fkNone;
};
