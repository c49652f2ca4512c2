/*
 * Builds the program's long-lived objects in dependency order and wires them to one another
 * through callbacks. Settings come first, then the detector that reads them, then the download
 * manager and detection control. The detector's callbacks reach the manager, the UI and the stream
 * probes. Capture starts at FirstActivation, not at construction. Exit suspends downloads, closes
 * the capture and writes the debug log; the destructor runs it without saving if nothing did
 * earlier. The settings-window calls pause the capture and restart it around an edit.
 */
#include "app/application.h"

#include "app/added_url.h"
#include "app/save_to.h"
#include "app/settings_form.h"
#include "app/single_instance.h"
#include "app/user_interface.h"
#include "downloads/own_connections.h"
#include "downloads/rate_limit.h"
#include "downloads/stream_probe.h"
#include "platform/descriptor_limit.h"
#include "platform/user_folders.h"

#include <QCoreApplication>
#include <QDir>

TApplication::TApplication(TUserInterface& UI, TApplicationPlaces Places, QObject* Parent)
    : QObject(Parent), UI(UI), Places(std::move(Places)) {
    // The Places parameter has been moved into the member by now, so only this->Places holds the
    // values.
    const QString AppData = this->Places.AppDataFolder.isEmpty()
                                ? GetSpecialFolderPath(CSIDL_APPDATA)
                                : this->Places.AppDataFolder;
    DataFolder = QDir(AppData).filePath(QStringLiteral("Corvela"));
    MakeFolder(DataFolder);
    CompletedFolder = QDir(DataFolder).filePath(QStringLiteral("completed"));
    MakeFolder(CompletedFolder);
    // The lambda captures UI by reference; the UI object must outlive the settings.
    Settings = std::make_unique<TSettings>([&UI](const QString& Text) { UI.ShowMessage(Text); },
                                           this->Places.Settings);
    for (const QString& Note : Settings->LoadNotes)
        Log.AddLog(Note, lkError);
    FormatsFile = this->Places.FormatsFile.isEmpty()
                      ? QDir(ProgramFolder()).filePath(QStringLiteral("formats.ini"))
                      : this->Places.FormatsFile;
    // A load failure is only recorded in FormatsLoaded; construction goes on.
    FormatsLoaded = Settings->LoadFormats(FormatsFile);
    if (!this->Places.DestFolder.isEmpty())
        Settings->DestFolder = this->Places.DestFolder;
    MakeFolder(Settings->DestFolder);

    Detector = std::make_unique<TMediaDetector>(*Settings, Log, DebugLog);
    // The other Corvela programs of this user (corvela-cli get beside the tray program) see these
    // connections, and this one sees theirs.
    if (this->Places.MakeFolders)
        TOwnConnections::Instance().Publish(OwnConnectionsFolder(DataFolder));
    // Each captured request is checked against the connections that the Corvela programs publish,
    // so their own downloads are not detected again.
    Detector->IsOwnConnection = [](const TTcpRecord& Request) {
        return TOwnConnections::Instance().IsOwn(
            {Request.SrcIP, Request.SrcPort, Request.DstIP, Request.DstPort});
    };
    Manager = std::make_unique<TDownloadManager>(*Settings, Log, DataFolder, CompletedFolder);
    Control = std::make_unique<TDetectionControl>(*Settings, Log, UI, *Detector);
    // This callback reads Manager only when it runs; the manager is created a few lines above, so
    // it exists before any detection can fire.
    Detector->OnAddDownload = [this](const TMedia& Media) { Manager->AddDownload(Media); };
    Detector->OnShowMedia = [&UI](const TMedia& Media) { UI.ShowMedia(Media); };
    Detector->OnStreamCandidate = [this](const TStreamCandidate& Candidate) {
        ReadStream(Candidate);
    };
    // Many downloads at once each hold a connection per part: as many descriptors as allowed.
    Manager->DescriptorLimit = RaiseDescriptorLimit();
    ApplySpeedLimit();
    Manager->OnShowDLManager = [&UI] { UI.ShowDLManager(); };
    Manager->OnOpenUrl = [&UI](const QString& Target) { UI.OpenUrl(Target); };
    Manager->OnDownloadEnded = [this, &UI](const TMedia& Media, const QString& Failure) {
        if (Settings->NotifyDownloads)
            UI.NotifyDownloadEnded(Media, Failure);
    };
    // LoadUnfinished is called only when MakeFolders is set.
    if (this->Places.MakeFolders) // the programs that own the user's folders
        Manager->LoadUnfinished();
}

TApplication::~TApplication() {
    // Exit(false): downloads are still suspended and the capture closed on destruction, but
    // nothing is saved unless Exit was called earlier.
    if (!Exited)
        Exit(false);
}

QString TApplication::ProgramFolder() const {
    return Places.ProgramFolder.isEmpty() ? QCoreApplication::applicationDirPath()
                                          : Places.ProgramFolder;
}

QString TApplication::MakerPage(const QString& PathAndQuery) const {
    return WebHost + PathAndQuery;
}

void TApplication::MakeFolder(const QString& Path) {
    if (Places.MakeFolders && !QDir().mkpath(Path))
        Log.AddLog(QStringLiteral("Can not create folder: ") + Path, lkError);
}

// The playlist is read again away from the capture's hand-off; the detector hears the outcome.
void TApplication::ReadStream(const TStreamCandidate& Candidate) {
    // Parented to this object, so probes still running are destroyed with the application.
    auto* Probe = new TStreamProbe(Candidate, Settings->Proxy, this); // owned by this object
    Probe->CapturedBody = [this](const QString& Url) { return Detector->CapturedPlaylist(Url); };
    Probe->OnDone = [this](TStreamProbe* Sender, const std::optional<TStreamInfo>& Stream,
                           const QString& Why) {
        if (Stream)
            Detector->ConcludeStream(Sender->Candidate(), *Stream);
        else
            Detector->StreamUnread(Sender->Candidate(), Why);
        // deleteLater, not delete: the probe is still inside its own callback here.
        Sender->deleteLater();
    };
    Probe->Start();
}

void TApplication::FirstActivation() {
    // std::exchange returns the old value, so every call after the first returns here.
    if (std::exchange(Activated, true))
        return;
    if (OnCheckForUpdate)
        OnCheckForUpdate();
    Detector->SetOwnIP(GetLocalIP(LocalIP));
    Detector->SetOwnIPv6(GetLocalIPv6(LocalIP));
    Log.AddLog(
        QStringLiteral("Own IP: ") +
            (QStringList{Detector->OwnIP()} + Detector->OwnIPv6()).join(QStringLiteral(", ")),
        lkInfo);
    // Temporary IPv6 addresses come and go while the program runs.
    connect(&OwnAddressRefresh, &QTimer::timeout, this,
            [this] { Detector->SetOwnIPv6(GetLocalIPv6(LocalIP)); });
    OwnAddressRefresh.start(OwnAddressRefreshMs);
    // Set false first; ConnectSniffer sets it true only when the capture really opens.
    Detector->DetectionActive = false;
    Control->ConnectSniffer(true);
}

void TApplication::SetNotificationMode(int Mode) {
    Settings->NotificationType = Mode;
    emit NotificationModeChanged(Mode);
}

void TApplication::SaveSettings() {
    // The limit takes effect before the write, so it holds even when the save throws.
    ApplySpeedLimit();
    try {
        Settings->Save();
    } catch (const ESettingsWriteError& Error) {
        UI.ShowMessage(QString::fromLocal8Bit(Error.what()));
    }
}

void TApplication::CommitData() {
    Manager->CheckpointAll();
    SaveSettings();
}

void TApplication::Exit(bool Save) {
    Exited = true;
    Manager->SuspendAll();
    Control->CloseCapture();
    DebugLog.WriteAtExit(ProgramFolder());
    if (Save)
        SaveSettings();
}

QString TApplication::AddUrl(const QString& Url, const QString& Folder, const QString& Name) {
    QString Why;
    const auto Media =
        MediaForUrl(Url, Folder.trimmed().isEmpty() ? Settings->DestFolder : Folder, Name, &Why);
    if (!Media) {
        Log.AddLog(QStringLiteral("URL refused: ") + Why, lkError);
        return Why;
    }
    Log.AddLog(QStringLiteral("Added by hand: ") + Media->Url, lkInfo);
    Manager->AddDownload(*Media);
    return QString();
}

void TApplication::DownloadAsChosen(const TMedia& Media, const QString& Folder,
                                    const QString& FileName, int Quality) {
    Manager->AddDownload(ChosenDownload(Media, Folder, FileName, Quality));
    Settings->DestFolder = Folder;
    SaveSettings(); // proposed by the next dialog, and kept
}

void TApplication::StartEditingSettings() {
    Control->ConnectSniffer(false);
}

std::optional<QString> TApplication::ApplySettings(const TSettingsForm& Form) {
    // When the form is refused, the capture is not restarted.
    if (auto Refused = ApplyForm(Form, *Settings))
        return Refused; // detection stays stopped while the window stays
    SaveSettings();
    Control->ConnectSniffer(true);
    return std::nullopt;
}

void TApplication::StopEditingSettings() {
    Control->ConnectSniffer(true);
}

void TApplication::Quit() {
    Control->CloseCapture();
    QCoreApplication::exit(0); // not quit(): that asks the windows, and ours never close
}

void TApplication::ServeInstanceRequests(TSingleInstance& Guard) {
    connect(&Guard, &TSingleInstance::UrlGiven, this, [this](const QString& Url) { AddUrl(Url); });
    Guard.OnReport = [this](const TBrowserReport& Report) {
        return Detector->DecideReported(Report);
    };
}

void TApplication::ApplySpeedLimit() {
    // The setting is in KiB per second: 100 becomes 102 400 bytes per second, and a negative value
    // is clamped to 0.
    TRateLimit::SetBytesPerSecond(qint64(qMax(0, Settings->SpeedLimit)) * 1024);
}
