#include "shell/terminal_ui.h"

#include <QCoreApplication>
#include <cstdio>

void TTerminalUI::ShowMessage(const QString& Text) {
    std::fprintf(stderr, "%s\n", Text.toLocal8Bit().constData());
}

void TTerminalUI::ProcessPendingEvents() {
    QCoreApplication::processEvents();
}

// There is no dialog at a terminal; the settings are edited in their file.
void TTerminalUI::ShowSettingsTab(int) {}

void TTerminalUI::HideMedia() {}

void TTerminalUI::ShowDLManager() {}

bool TTerminalUI::OpenUrl(const QString& Target) {
    std::fprintf(stdout, "%s\n", Target.toLocal8Bit().constData());
    return true;
}
