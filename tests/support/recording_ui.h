#pragma once

#include "detection/media.h"
#include "platform/user_interface.h"

#include <QStringList>

// Records what the core shows to a person.
class TRecordingUI final : public TUserInterface {
public:
    void ShowMessage(const QString& Text) override { Messages.append(Text); }
    void ProcessPendingEvents() override { ++EventRuns; }
    void ShowSettingsTab(int Page) override { SettingsPages.append(Page); }
    void ShowMedia(const TMedia& Media) override { Shown.append(Media); }
    void HideMedia() override { ++MediaHidden; }
    void ShowDLManager() override { ++ManagerShown; }
    bool OpenUrl(const QString& Target) override {
        Opened.append(Target);
        return true;
    }

    QStringList Messages;
    QStringList Opened;
    int ManagerShown = 0;
    QList<int> SettingsPages;
    QList<TMedia> Shown;
    int MediaHidden = 0;
    int EventRuns = 0;
};
