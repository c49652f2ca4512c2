/*
 * Builds a media detector over settings that come from the recording UI and the temporary places,
 * loads the formats, and records every media item that is shown or handed to download.
 */
#include "support/detection_rig.h"

#include "support/log_texts.h"

// Members are built in declaration order, so Temp, UI and Log already exist when Settings and
// Detector are built from them.
TDetectionRig::TDetectionRig(const QString& FormatsFile)
    : Settings(UI.Messenger(), Temp.Places()), Detector(Settings, Log, DebugLog) {
    Settings.LoadFormats(FormatsFile);
    Detector.SetOwnIP(QStringLiteral("198.51.100.2"));
    Detector.DetectionActive = true;
    Detector.OnShowMedia = [this](const TMedia& Media) { Shown.append(Media); };
    Detector.OnAddDownload = [this](const TMedia& Media) { Downloaded.append(Media); };
}

QStringList TDetectionRig::LogTexts() const {
    return ::LogTexts(Log);
}
