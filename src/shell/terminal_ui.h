#pragma once

#include "app/user_interface.h"

// The person at a terminal: messages go to standard error, nothing waits for an answer.
class TTerminalUI final : public TUserInterface {
public:
    void ShowMessage(const QString& Text) override;
    bool AskOkCancel(const QString& Text) override;
    void ProcessPendingEvents() override;
    void ShowSettingsTab(TSettingsPage Page) override;
    void ShowMedia(const TMedia& Media) override;
    void HideMedia() override;
    void ShowDLManager() override;
    bool OpenUrl(const QString& Target) override;
};
