/*
 * Builds the program's data folders, settings and long-lived objects in a fixed order, then
 * connects the detector's callbacks to the download manager and the interface. Settings must exist
 * before the formats file is loaded and before the destination folder is made, and the detector
 * must exist before the control that takes it by reference. FirstActivation does its work only
 * once, and Exit closes capture and optionally saves. The destructor runs Exit without saving when
 * nobody called it.
 */
#include "shell/application.h"

#include "platform/user_folders.h"
#include "platform/user_interface.h"

#include <QCoreApplication>
#include <QDir>

TApplication::TApplication(TUserInterface& UI, TApplicationPlaces Places, QObject* Parent)
    : QObject(Parent), UI(UI), Places(std::move(Places)) {
    // An empty place in TApplicationPlaces falls back to the platform's folder; tests can point
    // both folders elsewhere.
    const QString AppData = this->Places.AppDataFolder.isEmpty()
                                ? GetSpecialFolderPath(CSIDL_APPDATA)
                                : this->Places.AppDataFolder;
    DataFolder = QDir(AppData).filePath(QStringLiteral("Corvela"));
    MakeFolder(DataFolder);
    CompletedFolder = QDir(DataFolder).filePath(QStringLiteral("completed"));
    MakeFolder(CompletedFolder);
    Settings = std::make_unique<TSettings>(UI, this->Places.Settings);
    const QString Program = this->Places.ProgramFolder.isEmpty()
                                ? QCoreApplication::applicationDirPath()
                                : this->Places.ProgramFolder;
    FormatsFile = QDir(Program).filePath(QStringLiteral("formats.ini"));
    Settings->LoadFormats(FormatsFile);
    // The destination folder comes from the settings, so it can only be made once they exist; a
    // failure is logged, not thrown.
    MakeFolder(Settings->DestFolder);

    Detector = std::make_unique<TMediaDetector>(*Settings, Log, DebugLog);
    Manager = std::make_unique<TDownloadManager>(*Settings, Log, UI, DataFolder, CompletedFolder);
    Control = std::make_unique<TDetectionControl>(*Settings, Log, UI, *Detector);
    // Each media the detector reports goes to the manager as a download and to the interface to be
    // shown; both lambdas reach their targets through this.
    Detector->OnAddDownload = [this](const TMedia& Media) { Manager->AddDownload(Media); };
    Detector->OnShowMedia = [this](const TMedia& Media) { this->UI.ShowMedia(Media); };
}

TApplication::~TApplication() {
    if (!Exited)
        Exit(false);
}

void TApplication::MakeFolder(const QString& Path) {
    // mkpath also succeeds when the folder already exists, so only a real failure is logged.
    if (!QDir().mkpath(Path))
        Log.AddLog(QStringLiteral("Can not create folder: ") + Path, lkError);
}

void TApplication::FirstActivation() {
    // std::exchange sets Activated and returns its old value, so every call after the first
    // returns at once.
    if (std::exchange(Activated, true))
        return;
    Detector->SetOwnIP(GetLocalIP(LocalIP));
    Log.AddLog(QStringLiteral("Own IP: ") + Detector->OwnIP(), lkInfo);
    Detector->DetectionActive = false;
    Control->ConnectSniffer(true);
}

void TApplication::Exit(bool SaveSettings) {
    // Set first, so the destructor does not run Exit a second time even if a later step throws.
    Exited = true;
    Control->TCPData.CaptureEnabled = false;
    Control->TCPData.Close();
    const QString Program = Places.ProgramFolder.isEmpty() ? QCoreApplication::applicationDirPath()
                                                           : Places.ProgramFolder;
    DebugLog.WriteAtExit(Program);
    if (SaveSettings) {
        try {
            Settings->Save();
        } catch (const ESettingsWriteError& Error) {
            UI.ShowMessage(QString::fromLocal8Bit(Error.what()));
        }
    }
}
