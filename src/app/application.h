#pragma once

#include "app/detection_control.h"
#include "capture/local_ip.h"
#include "detection/media_detector.h"
#include "downloads/download_manager.h"
#include "settings/activity_log.h"
#include "settings/debug_log.h"
#include "settings/settings.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

class TSingleInstance;
class TUserInterface;
struct TSettingsForm;

// Where the program keeps and finds its files; empty fields take the platform's places.
struct TApplicationPlaces {
    QString AppDataFolder; // the user's application-data folder (Corvela is made inside)
    QString ProgramFolder; // where formats.ini is read and log.txt written
    TSettingsPlaces Settings;
    QString FormatsFile; // another formats table than the one beside the program
    QString DestFolder;  // another download folder than the stored one, for this run
    // Make the data, completed and download folders when missing; a look at a capture file
    // leaves the user's folders alone.
    bool MakeFolders = true;
};

// The program without its windows: start-up, first activation and exit, and the objects that
// live from start to exit. The tray program and the command-line program sit on it.
class TApplication final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TApplication)

public:
    TApplication(TUserInterface& UI, TApplicationPlaces Places = {}, QObject* Parent = nullptr);
    ~TApplication() override;

    // The start-up work that waits for the first activation, once: the update check, the own
    // address, detection on.
    void FirstActivation();
    // 0: a popup for each media; anything else: each media is downloaded at once.
    void SetNotificationMode(int Mode);
    // Running downloads paused to their state files, capture closed, debug log written (debug
    // builds), settings saved when asked.
    void Exit(bool Save = true);
    // The session may end soon: the downloads' state files brought up to date, settings saved.
    void CommitData();
    // Settings written (the speed limit in force at once); a store that cannot be written is
    // told to the person.
    void SaveSettings();
    // The setting "Speed limit" in force for every download.
    void ApplySpeedLimit();
    // Downloads a URL given by hand into Folder (the default download folder when empty), named
    // Name (after the URL when empty). Empty, or why it was refused.
    QString AddUrl(const QString& Url, const QString& Folder = {}, const QString& Name = {});

    // The save-to dialog's choice downloaded: the media named and placed as the person said, and
    // the folder kept for the next dialog.
    void DownloadAsChosen(const TMedia& Media, const QString& Folder, const QString& FileName,
                          int Quality);
    // The settings window: detection stops while it is shown; its form, once accepted, is kept
    // and saved; detection runs again when it is saved or closed. The refusal of a form that
    // cannot be kept, or nothing.
    void StartEditingSettings();
    std::optional<QString> ApplySettings(const TSettingsForm& Form);
    void StopEditingSettings();
    // The menus' Exit: the capture closed at once, then the event loop ends (Exit follows).
    void Quit();
    // The running program's socket serves this application: URLs of later starts downloaded,
    // the browser's reports decided by the detection.
    void ServeInstanceRequests(TSingleInstance& Guard);

    // The folder of the running program (or the one the places name).
    QString ProgramFolder() const;
    // A page of the maker's web site: WebHost + PathAndQuery.
    QString MakerPage(const QString& PathAndQuery) const;

    TActivityLog Log; // first: it takes lines from the very start
    TDebugLog DebugLog;
    QString DataFolder;
    QString CompletedFolder;
    QString FormatsFile;
    bool FormatsLoaded = false;
    std::unique_ptr<TSettings> Settings;
    std::unique_ptr<TMediaDetector> Detector;
    std::unique_ptr<TDetectionControl> Control;
    std::unique_ptr<TDownloadManager> Manager;
    // The maker's web site, scheme and host: set at build time; CORVELA_WEB_HOST in the
    // environment points a program at another (a test server, a private mirror).
    QString WebHost = qEnvironmentVariable("CORVELA_WEB_HOST", QStringLiteral(CORVELA_WEB_HOST));
    // Where the own address comes from (replaceable in tests).
    TLocalIPSources LocalIP = SystemLocalIPSources();
    // The update check: at the first activation, and from the Help menus.
    std::function<void()> OnCheckForUpdate;
    std::function<void()> OnMenuCheckForUpdate;

signals:
    void NotificationModeChanged(int Mode);

private:
    void MakeFolder(const QString& Path);
    void ReadStream(const TStreamCandidate& Candidate);

    static constexpr int OwnAddressRefreshMs = 60000;

    TUserInterface& UI;
    TApplicationPlaces Places;
    QTimer OwnAddressRefresh;
    bool Activated = false;
    bool Exited = false;
};
