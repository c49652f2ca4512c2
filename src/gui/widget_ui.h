#pragma once

#include "app/user_interface.h"

#include <memory>

class TAlertMsgF;
class TDesktopNotifier;
class TFSettings;
class TFrmMain;

// The person at the desktop: message boxes, and the program's windows once they exist.
class TWidgetUI final : public TUserInterface {
public:
    TWidgetUI();
    ~TWidgetUI() override;
    void Attach(TFrmMain* Main, TFSettings* Settings, TAlertMsgF* Popup);

    void ShowMessage(const QString& Text) override;
    bool AskOkCancel(const QString& Text) override;
    void ProcessPendingEvents() override;
    void ShowSettingsTab(TSettingsPage Page) override;
    void ShowMedia(const TMedia& Media) override;
    void HideMedia() override;
    void ShowDLManager() override;
    bool OpenUrl(const QString& Target) override;
    void NotifyDownloadEnded(const TMedia& Media, const QString& Failure) override;

private:
    TFrmMain* FrmMain = nullptr;
    TFSettings* FSettings = nullptr;
    TAlertMsgF* AlertMsgF = nullptr;
    std::unique_ptr<TDesktopNotifier> Notifier; // made at the first notification
};
