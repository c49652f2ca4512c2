#pragma once

#include "app/user_interface.h"
#include "detection/media.h"
#include "settings/settings.h"

#include <QStringList>

// Records what the core shows to a person.
class TRecordingUI final : public TUserInterface {
public:
    void ShowMessage(const QString& Text) override { Messages.append(Text); }
    bool AskOkCancel(const QString& Text) override {
        Questions.append(Text);
        return Answer;
    }
    void ProcessPendingEvents() override { ++EventRuns; }
    void ShowSettingsTab(TSettingsPage Page) override { SettingsPages.append(Page); }
    void ShowMedia(const TMedia& Media) override { Shown.append(Media); }
    void HideMedia() override { ++MediaHidden; }
    void ShowDLManager() override { ++ManagerShown; }
    bool OpenUrl(const QString& Target) override {
        Opened.append(Target);
        return true;
    }

    // The messages of the objects below the windows (settings) reach the same record.
    TShowMessage Messenger() {
        return [this](const QString& Text) { Messages.append(Text); };
    }

    QStringList Messages;
    QStringList Questions;
    bool Answer = true; // what AskOkCancel answers
    QStringList Opened;
    int ManagerShown = 0;
    QList<int> SettingsPages;
    QList<TMedia> Shown;
    int MediaHidden = 0;
    int EventRuns = 0;
};
