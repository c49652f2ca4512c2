#pragma once

#include "detection/media.h"
#include "downloads/completed_list_model.h"
#include "downloads/download_job.h"
#include "downloads/download_list_model.h"

#include <QObject>
#include <memory>
#include <vector>

class TActivityLog;
class TSettings;

// The download manager without its window: the jobs, the two lists and their commands. The
// commands take the selected line's row; -1 (no selection) does nothing.
class TDownloadManager final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TDownloadManager)

public:
    TDownloadManager(TSettings& Settings, TActivityLog& Log, QString DataFolder,
                     QString CompletedFolder, QObject* Parent = nullptr);
    ~TDownloadManager() override;

    // Brings the manager up and starts a job for the media, or queues it while as many run as
    // may (the setting "Downloads at once", and what the descriptor limit allows); never raises.
    void AddDownload(const TMedia& Media);
    // Lists every download that did not end in an earlier run as "Paused", from the state files
    // of UnfinishedFolder (the least recently written first); a file that names no media is logged
    // and left alone.
    void LoadUnfinished();
    // At exit: every running download is written to its state file and paused, at once.
    void SuspendAll();
    // When the session may end: every running download's state file is brought up to date.
    void CheckpointAll();
    // Rebuilds the completed list from the record files.
    void LoadCompleted();

    void Pause(int Row);
    void Resume(int Row);
    void Cancel(int Row);
    // A live stream's line: its recording ends and what it holds becomes the file.
    void StopRecording(int Row);
    bool IsRecording(int Row) const;
    void OpenFile(int CompletedRow);
    void OpenFolder(int CompletedRow);
    void DeleteFile(int CompletedRow);
    // Takes the line off the completed list; the file stays where it is.
    void RemoveFromList(int CompletedRow);

    TDownloadSettings* JobAt(int Row) const;
    qsizetype JobCount() const { return qsizetype(Jobs.size()); }

    TDownloadListModel Downloads;
    TCompletedListModel Completed;
    // Local time of completions, handed to every job (replaceable in tests).
    std::function<QDateTime()> Now = [] { return QDateTime::currentDateTime(); };
    // The manager's window comes up before each new download.
    std::function<void()> OnShowDLManager;
    // The desktop's "open" of a completed file or its folder.
    std::function<void(const QString& Target)> OnOpenUrl;
    // A download completed (Failure empty) or failed.
    std::function<void(const TMedia& Media, const QString& Failure)> OnDownloadEnded;
    // Where the state files of the downloads that did not end are kept.
    const QString UnfinishedFolder;
    // How often a running download rewrites its state file.
    int CheckpointMs = 5000;
    // The process's limit of open descriptors (-1: none known): downloads beyond what it
    // leaves room for wait in the queue, whatever the setting.
    long DescriptorLimit = -1;
    // How many downloads may run at once now; 0 for no limit.
    int RunningLimit() const;

private:
    TDownloadSettings* NewJob(const TMedia& Media);
    int Running() const;
    // Starts queued downloads, in the list's order, while there is room; from the event loop.
    void StartQueuedSoon();
    void Release(TDownloadSettings* Job);
    QString FreeStateFile(const QString& FileName) const;

    TSettings& Settings;
    TActivityLog& Log;
    QString DataFolder;
    QString CompletedFolder;
    std::vector<std::unique_ptr<TDownloadSettings>> Jobs;
};
