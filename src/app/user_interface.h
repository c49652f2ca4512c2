#pragma once

#include <QString>

struct TMedia;

// The settings window's pages, in tab order.
enum TSettingsPage { spGeneral = 0, spNetwork = 1, spFormats = 2, spProxy = 3, spLog = 4 };

// What the program needs of a person: the windows implement it with widgets, the command-line
// program with terminal output and automatic answers, the tests with a recorder.
class TUserInterface {
public:
    virtual ~TUserInterface() = default;

    // A modal message the person must acknowledge. Lines are separated by carriage returns.
    virtual void ShowMessage(const QString& Text) = 0;
    // A modal question with OK and Cancel; true for OK (closing it counts as Cancel).
    virtual bool AskOkCancel(const QString& Text) = 0;
    // Let pending events run (the windows process their queue; others may do nothing).
    virtual void ProcessPendingEvents() = 0;
    // Show the settings window on a page.
    virtual void ShowSettingsTab(TSettingsPage Page) = 0;
    // Show a detected media in the popup (notification mode).
    virtual void ShowMedia(const TMedia& Media) = 0;
    // Slide the media popup out and hide it.
    virtual void HideMedia() = 0;
    // Bring the download manager up on its "Downloading" view.
    virtual void ShowDLManager() = 0;
    // The desktop's "open" of a file, a folder or a URL; false when nothing could open it.
    virtual bool OpenUrl(const QString& Target) = 0;
    // Tells the person that a download completed (Failure empty) or failed, where the desktop
    // has a way to; nothing by default.
    virtual void NotifyDownloadEnded(const TMedia& Media, const QString& Failure) {
        Q_UNUSED(Media)
        Q_UNUSED(Failure)
    }
};
