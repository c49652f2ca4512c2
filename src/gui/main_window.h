#pragma once

#include <QMainWindow>

class QTreeWidget;
class QTreeWidgetItem;
class TApplication;
class QMimeData;
class TDownloadLists;
class TMenuCommands;
class TTrayIcon;
class TUserInterface;

// The download manager, which is also the program's main window: the menu bar, the tree that
// switches between the two lists, the lists, and the tray icon with its menu. Closing it only
// hides it (or, on a desktop without a tray, minimises it).
class TFrmMain final : public QMainWindow {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TFrmMain)

public:
    TFrmMain(TApplication& App, TUserInterface& UI, QWidget* Parent = nullptr);
    ~TFrmMain() override;

    // Brings the window up on the "Downloading" list.
    void ShowDLManager();
    // The tray icon's balloon; nothing where there is no tray.
    void ShowBalloon();
    // The detection state in the tray image and the check marks.
    void SetDetectionState(bool Active);
    // Downloads the http and https links of what was dropped on the window; false when none.
    bool AddDropped(const QMimeData* Data);
    void TrayIconDblClick();
    // A click on the tree: "Downloading" and "Completed" switch the list, the root nothing.
    void TVDownloadClick(QTreeWidgetItem* Node);

    TMenuCommands* Commands = nullptr;
    TTrayIcon* TrayIcon = nullptr;
    QTreeWidget* TVDownload = nullptr;
    QTreeWidgetItem* NodeDownloading = nullptr;
    QTreeWidgetItem* NodeCompleted = nullptr;
    TDownloadLists* Lists = nullptr;

protected:
    void showEvent(QShowEvent* Event) override;
    void dragEnterEvent(QDragEnterEvent* Event) override;
    void dropEvent(QDropEvent* Event) override;
    void closeEvent(QCloseEvent* Event) override;

private:
    static QStringList DroppedUrls(const QMimeData* Data);
    void FormShow();
    QWidget* NewTreePanel();

    TApplication& App;
};
