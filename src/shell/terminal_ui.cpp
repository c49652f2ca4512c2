/*
 * Serves the user-interface calls when there is no desktop: messages and questions go to standard
 * error, new media and opened targets are printed to standard output, and the window-related calls
 * do nothing. A question is always answered as cancelled, so a caller that asks before acting
 * takes its cancel path.
 */
#include "shell/terminal_ui.h"

#include "detection/media.h"

#include <QCoreApplication>
#include <cstdio>

void TTerminalUI::ShowMessage(const QString& Text) {
    std::fprintf(stderr, "%s\n", Text.toLocal8Bit().constData());
}

// Nobody answers at a terminal: the question is shown and taken as cancelled.
bool TTerminalUI::AskOkCancel(const QString& Text) {
    ShowMessage(Text);
    return false;
}

void TTerminalUI::ProcessPendingEvents() {
    QCoreApplication::processEvents();
}

// There is no dialog at a terminal; the settings are edited in their file.
void TTerminalUI::ShowSettingsTab(TSettingsPage) {}

// A stream is printed with its summary and one line per quality; other media get a ready
// corvela-cli get command, with the URL quoted and the output name built from FileName and Ext.
void TTerminalUI::ShowMedia(const TMedia& Media) {
    if (Media.Stream) {
        QString Text = QStringLiteral("New stream: %1.%2 (%3)\n  %4\n")
                           .arg(Media.FileName, Media.Ext, Media.Stream->Summary(), Media.Url);
        for (const TStreamQuality& Quality : Media.Stream->Qualities)
            Text += QStringLiteral("  quality: ") + Quality.Label() + u'\n';
        std::fputs(Text.toLocal8Bit().constData(), stdout);
        // Flushed at once so a program reading the output through a pipe sees each detection as it
        // happens.
        std::fflush(stdout);
        return;
    }
    const QString Text =
        QStringLiteral(
            "New media: %1.%2 (%3, %4 bytes)\n  %5\n  fetch it with: corvela-cli get '%5' "
            "--out '%1.%2'\n")
            .arg(Media.FileName, Media.Ext, Media.Format.Desc)
            .arg(Media.Size)
            .arg(Media.Url);
    std::fputs(Text.toLocal8Bit().constData(), stdout);
    std::fflush(stdout);
}

void TTerminalUI::HideMedia() {}

void TTerminalUI::ShowDLManager() {}

bool TTerminalUI::OpenUrl(const QString& Target) {
    std::fprintf(stdout, "%s\n", Target.toLocal8Bit().constData());
    return true;
}
