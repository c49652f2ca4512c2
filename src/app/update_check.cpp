/*
 * Runs the program's two update checks through TUpdater and turns each result into log lines and,
 * for the menu check, questions or messages through TUserInterface. CheckNow builds a new TUpdater
 * for the maker page's update file with this object's TimeoutMs, so no state carries from one
 * check to the next. The start-up check stays quiet except on a forced update. The menu check
 * answers every result.
 */
#include "app/update_check.h"

#include "app/application.h"
#include "app/updater.h"
#include "app/user_interface.h"

namespace {
// Ends with a comma and a carriage return so that each caller can append its own question, which
// then reads as a continuation of the same sentence.
const QString Forced = QStringLiteral("An important update is available.\rYou need to install the "
                                      "new version, \r");
const QString Latest = QStringLiteral("Updater: you have the latest version");
const QString CannotCheck = QStringLiteral("Updater: can not check if a new version is available");

// A fresh updater per call, so its Content and its time-out belong to this one fetch only.
TUpdateResult CheckNow(const TApplication& App, int TimeoutMs) {
    TUpdater Updater(App.MakerPage(QStringLiteral("/product/corvela/update.txt")));
    Updater.TimeoutMs = TimeoutMs;
    return Updater.Check();
}
} // namespace

TUpdateCheck::TUpdateCheck(TApplication& App, TUserInterface& UI) : App(App), UI(UI) {}

void TUpdateCheck::OpenDownloadPage() {
    UI.OpenUrl(App.MakerPage(QStringLiteral("/?f=update")));
}

void TUpdateCheck::CheckForUpdate() {
    try {
        const TUpdateResult Result = CheckNow(App, TimeoutMs);
        QString Version;
        // The built version is logged whatever the check returned, including a failed fetch.
        if (TUpdater::GetFileVersion(Version))
            App.Log.AddLog(QStringLiteral("Version: ") + Version, lkInfo);
        else
            App.Log.AddLog(QStringLiteral("Version: error getting version number"), lkError);
        switch (Result) {
        // A forced update ends the program after the question even when the person cancels; with
        // OnEndApplication unset, nothing ends and start-up goes on.
        case urForced:
            if (UI.AskOkCancel(Forced + QStringLiteral("would you like to get it now?")))
                OpenDownloadPage();
            if (OnEndApplication)
                OnEndApplication();
            break;
        // At start-up an optional update is left silent: nothing is shown and nothing is logged.
        case urAvailable:
            break;
        case urLatest:
            App.Log.AddLog(Latest, lkSuccess);
            break;
        // A fetch that failed, a file that holds no version and an empty file all give the same
        // log line.
        case urUnreachable:
        case urError:
            App.Log.AddLog(CannotCheck, lkError);
            break;
        }
    } catch (...) {
        App.Log.AddLog(QStringLiteral("Exception: CheckForUpdate"), lkError);
    }
}

void TUpdateCheck::ItemHelpCheckUpdateClick() {
    switch (CheckNow(App, TimeoutMs)) {
    // Unlike the start-up check, a forced update found from the menu only offers the download page
    // and lets the program run on.
    case urForced:
        if (UI.AskOkCancel(Forced + QStringLiteral("Would you like to get it now?")))
            OpenDownloadPage();
        break;
    case urAvailable:
        if (UI.AskOkCancel(
                QStringLiteral("An update is available.\rWould you like to get it now?")))
            OpenDownloadPage();
        App.Log.AddLog(QStringLiteral("Updater: an update is available"), lkInfo);
        break;
    case urLatest:
        UI.ShowMessage(QStringLiteral("You have the latest version"));
        App.Log.AddLog(Latest, lkSuccess);
        break;
    case urUnreachable:
    case urError:
        UI.ShowMessage(QStringLiteral("Not able to check if a new version is available, visit Web "
                                      "site for more information"));
        App.Log.AddLog(CannotCheck, lkError);
        break;
    }
}
