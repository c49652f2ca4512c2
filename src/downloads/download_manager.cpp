#include "downloads/download_manager.h"

#include "common/safe_file_name.h"
#include "downloads/completed_store.h"
#include "downloads/display_formats.h"
#include "settings/activity_log.h"
#include "settings/settings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace {
TCompletedListModel::TLine LineOf(const TCompletedRecord& Record) {
    const auto When = ParseDateTime(Record.Date);
    bool SizeOk = false;
    const qint64 Size = Record.Size.toLongLong(&SizeOk);
    // A value that does not convert is shown as it was written.
    return {Record.Name, When ? FormatDateTime(*When) : Record.Date,
            SizeOk ? FormatMegabytes(Size) : Record.Size, Record.Location, Record.Url};
}
} // namespace

TDownloadManager::TDownloadManager(TSettings& Settings, TActivityLog& Log, QString DataFolder,
                                   QString CompletedFolder, QObject* Parent)
    : QObject(Parent), Settings(Settings), Log(Log), DataFolder(std::move(DataFolder)),
      CompletedFolder(std::move(CompletedFolder)) {
    connect(&Downloads, &TDownloadListModel::LineRemoved, this, &TDownloadManager::LoadCompleted);
}

TDownloadManager::~TDownloadManager() = default;

TDownloadSettings* TDownloadManager::JobAt(int Row) const {
    return static_cast<TDownloadSettings*>(const_cast<void*>(Downloads.JobAt(Row)));
}

// Two jobs of the same name keep separate state files.
QString TDownloadManager::FreeStateFile(const QString& FileName) const {
    const auto Taken = [this](const QString& Path) {
        for (const auto& Job : Jobs)
            if (Job->StateFileName == Path)
                return true;
        return false;
    };
    // A name typed in the save-to dialog may hold separators; the state file stays in its folder.
    const QString Name = SafeFileNamePart(FileName);
    QString Path = QDir(DataFolder).filePath(Name + QStringLiteral(".Status"));
    for (int N = 2; Taken(Path); ++N)
        Path = QDir(DataFolder).filePath(QStringLiteral("%1-%2.Status").arg(Name).arg(N));
    return Path;
}

void TDownloadManager::AddDownload(const TMedia& Media) {
    if (OnShowDLManager)
        OnShowDLManager();
    TDownloadSettings* Job = nullptr;
    try {
        Jobs.push_back(std::make_unique<TDownloadSettings>(Media, Settings.Proxy, Log));
        Job = Jobs.back().get();
        Job->DataFolder = DataFolder;
        Job->CompletedFolder = CompletedFolder;
        Job->Now = Now;
        Job->StateFileName = FreeStateFile(Media.FileName);
        Job->OnFinished = [this](TDownloadSettings* Done) { Release(Done); };
        Job->AddLine(Downloads);
        Job->StartDownload();
    } catch (...) {
        Log.AddLog(QStringLiteral("Exception: AddDownload"), lkError);
        if (Job) // no transfer will change the line any more
            Job->SetStatus(dsError);
    }
}

void TDownloadManager::LoadCompleted() {
    const QDir Folder(CompletedFolder);
    if (!Folder.exists()) {
        Log.AddLog(QStringLiteral("Unable to read completed files"), lkError);
        Completed.SetLines(Completed.Lines());
        return;
    }
    QList<TCompletedListModel::TLine> Lines;
    for (const QString& Name :
         Folder.entryList({QStringLiteral("*.xml")}, QDir::Files, QDir::Name)) {
        const QString Path = Folder.filePath(Name);
        const auto Record = ReadCompletedXml(Path);
        if (!Record) {
            Log.AddLog(QStringLiteral("Unable to read completed record: ") + Path, lkError);
            continue;
        }
        if (!Record->Location.isEmpty() && QFile::exists(Record->Location))
            Lines.append(LineOf(*Record));
        else if (!QFile::remove(Path))
            Log.AddLog(QStringLiteral("Cant delete file: ") + Path, lkError);
    }
    Completed.SetLines(std::move(Lines));
}

void TDownloadManager::Pause(int Row) {
    TDownloadSettings* Job = JobAt(Row);
    if (!Job)
        return;
    Job->Downloader->Pause();
    Job->Downloader->FileStream.reset();
    Job->SetStatus(dsPaused);
}

void TDownloadManager::Resume(int Row) {
    TDownloadSettings* Job = JobAt(Row);
    if (!Job)
        return;
    TMultipartHttpDownloader& Engine = *Job->Downloader;
    bool HandedOver = false;
    try {
        Engine.SetStateFileName(Job->StateFileName);
        if (Engine.FileStream) // the file is still written by the running download
            throw EFOpenError("Cannot open file \"" + Job->Media.DestFile.toStdString() +
                              "\". It is in use by its running download");
        Engine.FileStream =
            std::make_unique<TFileStream>(Job->Media.DestFile, TFileStream::fmOpenWrite);
        HandedOver = true;
        Engine.Resume();
        Job->SetStatus(dsDownloading);
    } catch (const std::exception& Error) {
        if (HandedOver)
            Engine.FileStream.reset();
        Log.AddLog(QStringLiteral("Exception: Unable to resume download. ") + DescribeError(Error),
                   lkError);
    }
}

void TDownloadManager::Cancel(int Row) {
    TDownloadSettings* Job = JobAt(Row);
    if (!Job)
        return;
    if (Job->Downloader && Job->Status != dsFinished) {
        Job->Cancelled = true; // whatever the aborted parts report later goes nowhere
        Job->Downloader->Abort();
        Job->Downloader->FileStream.reset();
    }
    Downloads.RemoveLine(Job);
    QFile::remove(Job->Media.DestFile);
    LoadCompleted();
    Release(Job);
}

// A job is released from the event loop, once none of its code is on the stack.
void TDownloadManager::Release(TDownloadSettings* Job) {
    QMetaObject::invokeMethod(
        this,
        [this, Job] {
            std::erase_if(Jobs, [Job](const auto& Owned) { return Owned.get() == Job; });
        },
        Qt::QueuedConnection);
}

void TDownloadManager::OpenFile(int CompletedRow) {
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

void TDownloadManager::DeleteFile(int CompletedRow) {
    if (CompletedRow < 0 || CompletedRow >= Completed.Lines().size())
        return;
    QFile::remove(Completed.Lines()[CompletedRow][TCompletedListModel::colLocation]);
    LoadCompleted();
}
