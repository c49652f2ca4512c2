#pragma once

#include "platform/user_interface.h"

#include <QStringList>

// Records what the core shows to a person.
class TRecordingUI final : public TUserInterface {
public:
    void ShowMessage(const QString& Text) override { Messages.append(Text); }
    void ProcessPendingEvents() override { ++EventRuns; }

    QStringList Messages;
    int EventRuns = 0;
};
