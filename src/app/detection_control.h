#pragma once

#include "capture/snoop.h"
#include "platform/adapter_info.h"

#include <QElapsedTimer>
#include <QObject>
#include <QStringList>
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
    // Detection off when on, on when off (the menus' "Start/Stop detection").
    void ToggleDetection();
    // The capture closed at once, no frame taken any more: the program is ending.
    void CloseCapture();

    // The capture devices by name, and as the settings window lists them (with their addresses).
    QStringList AdapterNames() const;
    QStringList AdapterChoices() const;
    // The device the capture reads, and whether the capture is open.
    QString AdapterName() const;
    bool CaptureOpen() const;

    // Frames read from this capture file instead of the device (a recorded session); empty: the
    // device.
    void ReadFromFile(const QString& Path);
    // Reads a capture file to its end into the detection, whatever detection's flag: false with
    // Error when it cannot be opened; OnEnded gets why a read was cut short (empty: read whole).
    bool ReadCaptureFile(const QString& Path, std::function<void(const QString& Error)> OnEnded,
                         QString& Error);
    // The capture helper run without the right to capture (the one beside the programs unless
    // named).
    void SetHelperPath(const QString& Path);
    // Every frame let through: no filter in the kernel.
    void CaptureEverything();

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

    TSnoopTCPData Capture;
    TSettings& Settings;
    TActivityLog& Log;
    TUserInterface& UI;
    TMediaDetector& Detector;
    QTimer DropCheck;
    QElapsedTimer SinceDropCheck;
    qint64 DroppedBefore = 0;
};
