#pragma once

#include "capture/detection_control.h"
#include "capture/local_ip.h"
#include "detection/media_detector.h"
#include "downloads/download_manager.h"
#include "settings/activity_log.h"
#include "settings/debug_log.h"
#include "settings/settings.h"

#include <QObject>
#include <memory>

class TUserInterface;

// Where the program keeps and finds its files; empty fields take the platform's places.
struct TApplicationPlaces {
    QString AppDataFolder; // the user's application-data folder (Corvela is made inside)
    QString ProgramFolder; // where formats.ini is read and log.txt written
    TSettingsPlaces Settings;
};

// The program without its windows: start-up, first activation and exit, and the objects that
// live from start to exit. The tray program and corvela-cli watch sit on it.
class TApplication final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TApplication)

public:
    TApplication(TUserInterface& UI, TApplicationPlaces Places = {}, QObject* Parent = nullptr);
    ~TApplication() override;

    // The start-up work that waits for the first activation: own address, detection on.
    void FirstActivation();
    // Capture closed, debug log written (debug builds), settings saved when asked.
    void Exit(bool SaveSettings = true);

    TActivityLog Log; // first: it takes lines from the very start
    TDebugLog DebugLog;
    QString DataFolder;
    QString CompletedFolder;
    QString FormatsFile;
    std::unique_ptr<TSettings> Settings;
    std::unique_ptr<TMediaDetector> Detector;
    std::unique_ptr<TDetectionControl> Control;
    std::unique_ptr<TDownloadManager> Manager;
    // Where the own address comes from (replaceable in tests).
    TLocalIPSources LocalIP = SystemLocalIPSources();

private:
    void MakeFolder(const QString& Path);

    TUserInterface& UI;
    TApplicationPlaces Places;
    bool Activated = false;
    bool Exited = false;
};
