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

    // Brings the manager up and starts a job for the media; never raises.
    void AddDownload(const TMedia& Media);
    // Rebuilds the completed list from the record files.
    void LoadCompleted();

    void Pause(int Row);
    void Resume(int Row);
    void Cancel(int Row);
    void OpenFile(int CompletedRow);
    void OpenFolder(int CompletedRow);
    void DeleteFile(int CompletedRow);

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

private:
    void Release(TDownloadSettings* Job);
    QString FreeStateFile(const QString& FileName) const;

    TSettings& Settings;
    TActivityLog& Log;
    QString DataFolder;
    QString CompletedFolder;
    std::vector<std::unique_ptr<TDownloadSettings>> Jobs;
};
