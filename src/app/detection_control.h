#pragma once

#include "capture/snoop.h"
#include "platform/adapter_info.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>

class TActivityLog;
class TMediaDetector;
class TSettings;
class TUserInterface;

// "Detection" as the person sees it: the capture component with the settings applied, the
// adapter chosen (found by the own address when none is stored), and the detection's flag.
class TDetectionControl final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TDetectionControl)

public:
    TDetectionControl(TSettings& Settings, TActivityLog& Log, TUserInterface& UI,
                      TMediaDetector& Detector, QObject* Parent = nullptr);

    // Turns detection on or off; false only when starting failed with an exception.
    bool ConnectSniffer(bool Connect);
    // Shows the state (tray icon, check marks) and lets pending events run.
    void SetDetectionState(bool Active);
    // The adapter that carries the own address, stored in the settings when found; or -1.
    int GetAdaptaterIndex();
    bool DetectionActive() const;

    TSnoopTCPData TCPData;
    // The windows show the state with it.
    std::function<void(bool Active)> OnDetectionState;
    // The system's adapters (replaceable in tests).
    std::function<QList<TAdapterInfo>()> AdapterTable = GetAdaptersInfo;

    // How often the running capture's kernel drops are looked at.
    int DropCheckMs = 5000;

private:
    bool Start();
    void Stop();
    void CheckDrops();

    TSettings& Settings;
    TActivityLog& Log;
    TUserInterface& UI;
    TMediaDetector& Detector;
    QTimer DropCheck;
    QElapsedTimer SinceDropCheck;
    qint64 DroppedBefore = 0;
};
