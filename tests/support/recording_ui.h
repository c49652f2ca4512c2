#pragma once

#include "platform/user_interface.h"

#include <QStringList>

// Records what the core shows to a person.
class TRecordingUI final : public TUserInterface {
public:
    void ShowMessage(const QString& Text) override { Messages.append(Text); }
    void ProcessPendingEvents() override { ++EventRuns; }
    void ShowDLManager() override { ++ManagerShown; }
    bool OpenUrl(const QString& Target) override {
        Opened.append(Target);
        return true;
    }

    QStringList Messages;
    QStringList Opened;
    int ManagerShown = 0;
    int EventRuns = 0;
};
