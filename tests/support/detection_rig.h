#pragma once

#include "detection/media_detector.h"
#include "settings/activity_log.h"
#include "settings/debug_log.h"
#include "settings/settings.h"
#include "support/recording_ui.h"
#include "support/temp_places.h"

#include <QStringList>

// A detector with everything around it in a temporary place: settings with an empty store, the
// formats from FormatsFile, this machine at 198.51.100.2, detection on, and the two hand-offs
// recorded.
class TDetectionRig {
public:
    explicit TDetectionRig(const QString& FormatsFile);

    QStringList LogTexts() const;

    TTempPlaces Temp;
    TRecordingUI UI;
    TActivityLog Log;
    TDebugLog DebugLog{false};
    TSettings Settings;
    TMediaDetector Detector;
    QList<TMedia> Shown;
    QList<TMedia> Downloaded;
};
