#pragma once

#include "app/user_interface.h"

#include <functional>

class TActivityLog;

// The person at a terminal: messages go to standard error, nothing waits for an answer.
class TTerminalUI final : public TUserInterface {
public:
    void ShowMessage(const QString& Text) override;
    void ProcessPendingEvents() override;
    void ShowSettingsTab(TSettingsPage Page) override;
    void ShowMedia(const TMedia& Media) override;
    void HideMedia() override;
    void ShowDLManager() override;
    bool OpenUrl(const QString& Target) override;
};

// Hands every activity-log line to Echo: those written so far, then each new one.
void FollowLog(const TActivityLog& Log, std::function<void(const QString& Text, int Kind)> Echo);
