#pragma once

#include "downloads/download_state_file.h"
#include "downloads/file_stream.h"
#include "downloads/http_cli.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

// One part's client: its range and what it has written.
class TMyHttpCli final : public THttpCli {
    Q_OBJECT

public:
    explicit TMyHttpCli(QObject* Owner = nullptr);

    qint64 DataCount = 0;   // bytes written from StartOffset on
    qint64 StartOffset = 0; // first byte of the range
    qint64 EndOffset = 0;   // last byte asked for (the last part: the length)
    int Index = 0;
    bool Done = false;    // the request has ended, or the part needs nothing more
    bool Waiting = false; // to be started when a connection is free

    bool IsProbe = false;   // the request that learns the length
    bool Accepted = false;  // the current response was checked and may be written
    int Rejected = 0;       // status of a response that was refused
    QString RejectedReason; // and its reason phrase
    int Failures = 0;       // failed tries in a row, for the wait before the next
    QTimer RetryTimer;
    qint64 LastDataMs = 0;   // when its current response last brought bytes (or began)
    qint64 SampledCount = 0; // DataCount at the last statistics sample
    double BytesPerSecond = 0;
};

// Downloads one HTTP resource into a file as PartCount byte ranges fetched at the same time.
// A probe GET learns the length (and the validator) and is cut at its header; the parts then
// write every block at its offset, after their response was checked. A server that ignores
// ranges, or a resource of unknown length, is fetched over one connection. Lives on the main
// thread, never blocks; OnRequestDone always comes from the event loop.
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
    // The open output file. The engine releases it when every part has ended; the owner may
    // release it earlier (after Pause or Abort).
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
    // pace): the file's data first reaches the disk, then the counts that describe it replace
    // the state file in one step, so a crash or a power cut loses at most that time. False when
    // there is nothing to describe yet (the probe waits, a fresh start is on its way) or the
    // writing failed (the download goes on).
    bool Checkpoint();
    int CheckpointMs = 5000;

    qint64 ContentLength = 0;
    qint64 TotalReceived = 0;
    double Percent = 0;
    double Speed = 0;   // kilobits per second
    double Elapsed = 0; // days

    // Waits between the tries of a failing request: from RetryDelayMs doubling to MaxRetryDelayMs,
    // or what the server's Retry-After asks, up to MaxRetryAfterSec. A failure that passes (see
    // PassingFailure) is tried again up to MaxTries times in a row, then the download ends with
    // it; a lasting one (404, 403, ...) ends the download at once.
    int RetryDelayMs = 1000;
    int MaxRetryDelayMs = 30000;
    int MaxRetryAfterSec = 120;
    int MaxTries = 5; // 1 + 2 + 4 + 8 + 16 s of waiting: a dead server is given up in half a minute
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
    // When a connection is free, a running part shares its remaining bytes with a new one if it
    // has brought nothing for StealIdleMs (all of them below SplitFrom, else half), or if its
    // rate leaves more than SlowPartSec to go on at least SplitFrom bytes (half). Looked at every
    // ShareCheckMs while a connection is free.
    int StealIdleMs = 100;
    int ShareCheckMs = 25;
    double SlowPartSec = 2.0;
    qint64 SplitFrom = 1024 * 1024;

    const std::vector<std::unique_ptr<TMyHttpCli>>& Parts() const { return PartList; }
    bool SingleConnection() const { return Single; }

private:
    enum TAfterStop { asNothing, asSingle, asFreshStart };

    void Display(const QString& Msg);
    void ShowStats();
    TMyHttpCli* NewPart(int Index);
    void Configure(TMyHttpCli* Part);
    void ReleaseParts();
    void ResetStats(qint64 AlreadyReceived);

    void StartProbe();
    void FreshStart();
    void ProbeHeaderEnd(TMyHttpCli* Probe);
    void GetASyncRequestDone(TMyHttpCli* Probe, int ErrCode);
    bool AllDone() const;
    bool Stopping() const;
    void StartParts();
    void StartSingle();
    void PartHeaderEnd(TMyHttpCli* Part);
    void PartDocData(TMyHttpCli* Part, const char* Data, qint64 Length);
    void PartLocationChange(TMyHttpCli* Part);
    void PartRequestDone(TMyHttpCli* Part, int ErrCode);
    void SetRange(TMyHttpCli* Part);
    void RestartPart(TMyHttpCli* Part);
    void StartWaitingParts();
    int PartsFor(qint64 Length) const;
    // Tries the part again when its failure passes and tries are left; else ends the download.
    void RetryOrFail(TMyHttpCli* Part, int ErrCode, int Status, const QString& Reason);
    void RetryProbeOrEnd(TMyHttpCli* Probe, int ErrCode, int Status, const QString& Reason);
    int RetryDelay(const TMyHttpCli* Part) const;
    void ShareWork();
    qint64 Share(const TMyHttpCli* Part) const;
    void FinishIfAllDone(int Code, const QString& Reason);
    void UpdateStats();
    void StopAllParts(TAfterStop Then);
    void Fail(int Code, const QString& Reason);
    bool HasAllBytes(const TMyHttpCli* Part) const;
    qint64 Needed(const TMyHttpCli* Part) const;
    TDownloadState CurrentState() const;
    void SaveState();
    void LoadState();
    void RaiseRequestDone(int Code, const QString& Reason);

    QString StateFile;
    std::vector<std::unique_ptr<TMyHttpCli>> PartList;
    QTimer StatsTimer;
    QTimer ShareTimer;
    QElapsedTimer Ticks;
    qint64 SampleCount = 0;
    qint64 SampleTick = 0;
    qint64 CheckpointTick = 0;
    QDateTime StartedAt;
    bool AbortRequested = false;
    bool PauseRequested = false;
    bool Single = false;
    QByteArray Validator;
    QByteArray ProbeETag;
    QByteArray ProbeLastModified;
    TAfterStop AfterStop = asNothing;
    bool RestartQueued = false; // StartSingle or FreshStart is on its way
    int FreshStarts = 0;
    int FailCode = 0;
    QString FailReason;
};
