#include "shell/terminal_ui.h"

#include <QCoreApplication>
#include <cstdio>

void TTerminalUI::ShowMessage(const QString& Text) {
    std::fprintf(stderr, "%s\n", Text.toLocal8Bit().constData());
}

void TTerminalUI::ProcessPendingEvents() {
    QCoreApplication::processEvents();
}
