#pragma once

#include <functional>

class TApplication;
class TUserInterface;

// The two update checks of the program: silently at start-up, and with an answer either way from
// the Help menus. Both fetch the update file from the maker's web site.
class TUpdateCheck final {
public:
    TUpdateCheck(TApplication& App, TUserInterface& UI);

    void CheckForUpdate();
    void ItemHelpCheckUpdateClick();

    // Ends the program once control is back in the event loop (a forced update at start-up).
    std::function<void()> OnEndApplication;
    // How long the fetch may take (TUpdater::TimeoutMs).
    int TimeoutMs = 5000;

private:
    void OpenDownloadPage();

    TApplication& App;
    TUserInterface& UI;
};
