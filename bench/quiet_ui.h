#pragma once

#include "platform/user_interface.h"

#include <cstdio>

// A person who reads messages on standard error and asks for nothing.
class TQuietUI final : public TUserInterface {
public:
    void ShowMessage(const QString& Text) override {
        std::fprintf(stderr, "%s\n", Text.toLocal8Bit().constData());
    }
    void ProcessPendingEvents() override {}
    void ShowSettingsTab(int) override {}
    void ShowMedia(const TMedia&) override {}
    void HideMedia() override {}
    void ShowDLManager() override {}
    bool OpenUrl(const QString&) override { return false; }
};
