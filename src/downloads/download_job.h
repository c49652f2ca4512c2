#pragma once

#include "detection/media.h"
#include "downloads/multipart_downloader.h"
#include "settings/settings.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

class TActivityLog;
class TDownloadListModel;
class TStreamDownload;

enum TDownloadStatus { dsDownloading = 0, dsPaused = 1, dsFinished = 2, dsError = 3, dsQueued = 4 };

QString StatusWord(TDownloadStatus Status);

// One detected media on its way to a file: owns its engine, shows itself as one line of the
// downloads list and writes the completed record when the file is complete.
class TDownloadSettings final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TDownloadSettings)

public:
    TDownloadSettings(const TMedia& Media, const TProxySettings& Proxy, TActivityLog& Log);
    ~TDownloadSettings() override;

    void SetProxy(const TProxySettings& Proxy);
    void AddLine(TDownloadListModel& List);
    // Picks a free destination, records the media in the state file and starts the engine.
    void StartDownload();
    // Starts the engine again on the same destination: for a download whose length was never
    // learnt, so that its state file holds no parts to resume from.
    void StartOver();
    // Waits for its turn: its file and state file chosen, listed as "Queued".
    void Queue();
    // The connections a file download opens at most.
    static constexpr int PartsPerDownload = 10;
    void SetStatus(TDownloadStatus NewStatus);
    // The line of a download that did not end in an earlier run: what its state file vouches for.
    void ShowSaved(qint64 ContentLength, qint64 Received);

    // A stream (its media carries one, or its pieces wait in the work folder): it downloads with
    // StreamDownloader, and the commands below stand in for the engine's.
    bool IsStream() const;
    QString StreamWorkFolder() const;
    void PauseStream();
    // Goes on from the pieces written; a stream listed after a restart is read again first.
    void ResumeStream();
    void CancelStream();
    // A live stream being recorded (or paused in its recording).
    bool IsRecording() const;
    void StopRecording();

    TDownloadListModel* ListView = nullptr;
    TMedia Media;
    QString DataFolder;
    QString CompletedFolder;
    QString StateFileName;
    std::unique_ptr<TMultipartHttpDownloader> Downloader;
    std::unique_ptr<TStreamDownload> StreamDownloader;
    TDownloadStatus Status = dsDownloading;
    // Set once the job is cancelled: nothing of it reaches the lists any more.
    bool Cancelled = false;
    // Local time of the completion, for the record's name (replaceable in tests).
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };
    // The job is complete and its line gone; the owner may release it (after this call).
    std::function<void(TDownloadSettings*)> OnFinished;
    // Once the download has completed (Failure empty) or failed (its reason).
    std::function<void(const TMedia& Media, const QString& Failure)> OnEnded;

private:
    void SaveMedia();
    void ShowStats();
    void RequestDone(int ErrorCode, const QString& Reason);
    void Fail(const QString& Why);
    void Complete();
    void StartStream();
    void ShowStreamStats();
    void StreamDone(const QString& Why);
    QString FreeDestination() const;

    TActivityLog& Log;
    TProxySettings Proxy;
    QTimer StreamStats; // a stream's line, every second
    QElapsedTimer StreamClock;
    double StreamElapsedDays = 0;
    qint64 StreamBytesSeen = 0;
};
