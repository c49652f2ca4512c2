#pragma once

#include <QObject>
#include <optional>

class QAction;
class QMenu;
class QMenuBar;
class TApplication;
class TUserInterface;

// The commands of the menu bar and of the tray icon's menu, with their check marks. The two
// menus share the handlers: an item of the tray acts exactly as its twin in the menu bar.
class TMenuCommands final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMenuCommands)

public:
    TMenuCommands(TApplication& App, TUserInterface& UI, QObject* Parent = nullptr);

    // "File", "Detection", "Notification", "Settings", "Help", left to right.
    void FillMenuBar(QMenuBar* ToolbarTop);
    // PopupMenuTrayIcon, top to bottom.
    void FillTrayMenu(QMenu* PopupMenuTrayIcon);

    // The detection marks follow the state last shown; before any, nothing is checked.
    void ShowDetectionState(bool Active);
    // Mode 0 checks the first notification item, 1 the second; other values change nothing.
    void ShowNotificationMode(int Mode);

    void TrayItemExitClick();
    void BtnStartStopDetectionClick();
    void ItemHelpCheckUpdateClick();
    void ItemAddUrlClick();
    void ItemHelpVisitWebSiteClick();

    QAction* BtnExit = nullptr;
    QAction* BtnStartDetection = nullptr;
    QAction* BtnStopDetection = nullptr;
    QAction* BtnNotifEachTime = nullptr;
    QAction* BtnNotifAll = nullptr;
    QAction* BtnStartStopDetection = nullptr;

private:
    void AddSettingsItems(QMenu* Menu, const char* const (&Names)[5]);
    void AddHelpItems(QMenu* Menu, const char* CheckName, const char* VisitName, bool Images);
    void ApplyDetectionMarks();

    TApplication& App;
    TUserInterface& UI;
    std::optional<bool> ShownDetection;
};
