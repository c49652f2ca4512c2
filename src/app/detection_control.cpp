/*
 * Drives live capture on behalf of the media detector. Start reads the capture settings, finds the
 * network adapter (asking the person when it cannot), opens the capture, and only then switches
 * detection on. Stop switches detection off before closing the capture and logs the capture's
 * final counts. Every captured TCP payload goes straight to the detector's TCPDataCaptureTCPData.
 * While capture runs, a timer polls the kernel's drop count and logs any increase seen since the
 * previous poll. Other methods point the same capture at a file, a helper program or an empty
 * filter.
 */
#include "app/detection_control.h"

#include "app/settings_form.h"
#include "app/user_interface.h"
#include "capture/adapter_search.h"
#include "capture/http_start_filter.h"
#include "detection/media_detector.h"
#include "settings/activity_log.h"
#include "settings/settings.h"

#include <stdexcept>

TDetectionControl::TDetectionControl(TSettings& Settings, TActivityLog& Log, TUserInterface& UI,
                                     TMediaDetector& Detector, QObject* Parent)
    : QObject(Parent), Settings(Settings), Log(Log), UI(UI), Detector(Detector) {
    // Capture stays disabled until Start picks an adapter.
    Capture.CaptureEnabled = false;
    // Payloads go to the detector on whichever thread delivers them; the capture's ThreadSafe
    // setting decides which one that is.
    Capture.OnCaptureTCPData = std::bind_front(&TMediaDetector::TCPDataCaptureTCPData, &Detector);
    connect(&DropCheck, &QTimer::timeout, this, &TDetectionControl::CheckDrops);
}

// Frames the kernel dropped are requests and responses the detection never saw: said while the
// capture runs, not only at its end.
void TDetectionControl::CheckDrops() {
    const auto Counts = Capture.RunningCounts();
    // With no counts, neither the baseline nor the clock moves, so the next report covers both
    // intervals.
    if (!Counts)
        return;
    const qint64 Dropped = Counts->DroppedByKernel - DroppedBefore;
    // Milliseconds rounded to the nearest second: 2 499 ms gives 2 s, 2 500 ms gives 3 s.
    const qint64 Seconds = (SinceDropCheck.restart() + 500) / 1000;
    DroppedBefore = Counts->DroppedByKernel;
    if (Dropped > 0)
        Log.AddLog(QStringLiteral("Capture: %1 frames dropped by the kernel in the last %2 s — "
                                  "media may have been missed")
                       .arg(Dropped)
                       .arg(Seconds),
                   lkError);
}

bool TDetectionControl::DetectionActive() const {
    return Detector.DetectionActive;
}

int TDetectionControl::GetAdaptaterIndex() {
    return ::GetAdaptaterIndex(Detector.OwnIP(), Settings, Log, AdapterTable);
}

bool TDetectionControl::ConnectSniffer(bool Connect) {
    bool Result = true;
    // An exception from Start or Stop is only logged; the state check below still runs.
    try {
        if (Connect)
            Result = Start();
        else
            Stop();
    } catch (...) {
        Log.AddLog(QStringLiteral("Exception: ConnectSniffer"), lkError);
    }
    // A start that failed shows detection stopped, the tray image as much as the menu.
    if (Connect && !Detector.DetectionActive)
        SetDetectionState(false);
    return Result;
}

bool TDetectionControl::Start() {
    Capture.Flags = 0; // never promiscuous: the traffic of this machine is what matters
    Capture.SnapLen = Settings.PcapSnapLen;
    Capture.ReadTimeout = Settings.PcapTimeOut;
    Capture.ThreadSafe = Settings.PcapThreadSafe;
    // -1 means "not chosen": an automatic search is tried, which may still leave a negative index.
    if (Settings.AdapterIndex == -1)
        GetAdaptaterIndex();
    if (Settings.AdapterIndex < 0) {
        Log.AddLog(QStringLiteral("Adaptater not detected automatically"), lkError);
        UI.ShowSettingsTab(spNetwork);
        UI.ProcessPendingEvents();
        UI.ShowMessage(QStringLiteral("Your Network adapter connected to Internet has not been "
                                      "detected automatically, please select it manually."));
        // Returns true even though nothing was opened: the person has been asked to choose an
        // adapter.
        return true;
    }
    if (Settings.AdapterIndex >= Capture.AdapterDescriptions().size())
        throw std::out_of_range("List index out of bounds");
    Capture.SetAdapterIndex(Settings.AdapterIndex);
    Log.AddLog(QStringLiteral("Adaptater detected with success: ") +
                   Capture.AdapterDescriptions()[Settings.AdapterIndex],
               lkSuccess);
    Capture.CaptureEnabled = true;
    bool Result = true;
    try {
        // Taken before Open, so a failed Open on an adapter that was already running stays quiet.
        const bool WasOpen = Capture.Active();
        if (Capture.Open(true)) {
            // The drop baseline restarts with each open, so the first check reports only drops
            // counted since this open.
            DroppedBefore = 0;
            SinceDropCheck.start();
            DropCheck.start(DropCheckMs);
            Detector.DetectionActive = true;
            SetDetectionState(true);
            Log.AddLog(QStringLiteral("Status: connected"), lkSuccess);
            // AllTcpFilter installed means the kernel filter fell back, so every TCP segment
            // reaches the detector.
            if (Capture.InstalledFilter() == AllTcpFilter)
                Log.AddLog(QStringLiteral("Capture: the filter that keeps downloads in the kernel "
                                          "does not compile on %1 (%2); every TCP segment is read")
                               .arg(Capture.AdapterName(), Capture.FilterRefusal()),
                           lkInfo);
        } else if (!WasOpen) {
            // Not a success: say why (an adapter already open is simply left running). A right
            // that is missing is for the person to mend, so it is told, not only logged.
            Log.AddLog(QStringLiteral("Unable to open the adapter: ") +
                           (Capture.RightMissing()
                                ? QStringLiteral("the right to capture is missing")
                                : Capture.LastError()),
                       lkError);
            if (Capture.RightMissing())
                UI.ShowMessage(Capture.LastError());
        }
    } catch (...) {
        Log.AddLog(QStringLiteral("Exception: TCPData.Open(true)"), lkError);
        Result = false;
    }
    if (!Result)
        UI.ShowMessage(QStringLiteral("Unable to start the detection, please verify your network "
                                      "settings in this application"));
    return Result;
}

void TDetectionControl::Stop() {
    UI.HideMedia();
    UI.ProcessPendingEvents();
    // Detection stops before the capture closes, so payloads that arrive late are not acted on.
    Detector.DetectionActive = false;
    SetDetectionState(false);
    Capture.CaptureEnabled = false;
    DropCheck.stop();
    const bool Closed = Capture.Close();
    // Whether the capture kept up: a person sees it from these counts, once per capture.
    if (const auto Counts = Capture.LastCounts(); Closed && Counts)
        Log.AddLog(QStringLiteral("Capture: %1 frames received, %2 dropped by the kernel, %3 "
                                  "dropped by the interface")
                       .arg(Counts->Received)
                       .arg(Counts->DroppedByKernel)
                       .arg(Counts->DroppedByInterface),
                   lkInfo);
    Log.AddLog(QStringLiteral("Status: De-connected"), lkSuccess);
    UI.ProcessPendingEvents();
}

void TDetectionControl::SetDetectionState(bool Active) {
    if (OnDetectionState)
        OnDetectionState(Active);
    UI.ProcessPendingEvents();
}

void TDetectionControl::ToggleDetection() {
    ConnectSniffer(!DetectionActive());
}

void TDetectionControl::CloseCapture() {
    // Unlike Stop, this neither touches the UI nor logs, and it leaves the detector's state as it
    // is.
    Capture.CaptureEnabled = false;
    Capture.Close();
}

QStringList TDetectionControl::AdapterNames() const {
    return Capture.AdapterNames();
}

QStringList TDetectionControl::AdapterChoices() const {
    return ::AdapterChoices(Capture, AdapterTable());
}

QString TDetectionControl::AdapterName() const {
    return Capture.AdapterName();
}

bool TDetectionControl::CaptureOpen() const {
    return Capture.Active();
}

void TDetectionControl::ReadFromFile(const QString& Path) {
    // Only the path is set; the file is read at the next open.
    Capture.CaptureFile = Path;
}

bool TDetectionControl::ReadCaptureFile(const QString& Path,
                                        std::function<void(const QString& Error)> OnEnded,
                                        QString& Error) {
    Capture.CaptureFile = Path;
    Capture.CaptureEnabled = true;
    // OnEnded is moved into the callback, which passes along the capture's last error.
    Capture.OnCaptureEnded = [this, OnEnded = std::move(OnEnded)] {
        if (OnEnded)
            OnEnded(Capture.LastError());
    };
    if (Capture.Open(true))
        return true;
    Error = Capture.LastError();
    return false;
}

void TDetectionControl::SetHelperPath(const QString& Path) {
    Capture.HelperPath = Path;
}

void TDetectionControl::CaptureEverything() {
    // The fallbacks are cleared as well, so none of them is installed in place of the empty
    // filter.
    Capture.Filter.clear();
    Capture.FallbackFilters.clear();
}
