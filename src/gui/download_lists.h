#pragma once

#include <QStackedWidget>
#include <QTimer>
#include <functional>

class QAction;
class QLineEdit;
class QMenu;
class QTableView;
class TDownloadManager;
class TListOrder;
class TSettings;
class TUserInterface;

// The download manager's two lists in one place, one shown at a time: the downloads being made
// (LvDL, with the progress bar) and the completed ones (LvCompleted, under a filter box), each
// with its context menu of commands on the selected line (also from the menu key and Shift+F10).
// A click on a column's header sorts by it; widths and order are kept across runs. Enter or a
// double click opens a completed file; Delete asks, then deletes.
class TDownloadLists final : public QStackedWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TDownloadLists)

public:
    TDownloadLists(TDownloadManager& Manager, TSettings& Settings, TUserInterface& UI,
                   QWidget* Parent = nullptr);
    ~TDownloadLists() override;

    void ShowDownloading();
    void ShowCompleted();

    void BtnPauseClick();
    void BtnResumeClick();
    void BtnStopRecordingClick();
    void BtnCancelClick();
    void BtnOpenFileClick();
    void BtnOpenFolderClick();
    void BtnRemoveCompletedClick();
    void BtnRemoveFromListClick();

    QTableView* LvDL = nullptr;
    QTableView* LvCompleted = nullptr;
    QLineEdit* EdFilter = nullptr;
    QMenu* PMDownloading = nullptr;
    QMenu* PMCompleted = nullptr;
    // A URL pasted into a list (Ctrl+V), to download.
    std::function<void(const QString& Url)> OnAddUrl;

protected:
    bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
    QTableView* NewList(const char* Name, const QString& Caption, TListOrder* Order, QMenu* Menu);
    QWidget* NewCompletedPage();
    void ShowMenu(QTableView* List, QMenu* Menu);
    void DeleteAsked(QTableView* List);
    void SaveViews();
    QMenu* NewMenu(const char* Name);
    QAction* AddItem(QMenu* Menu, const char* Name, const QString& Caption, int Image,
                     void (TDownloadLists::*Handler)());

    TDownloadManager& Manager;
    TSettings& Settings;
    TUserInterface& UI;
    QWidget* CompletedPage = nullptr;
    QTimer SaveSoon; // widths and order kept a moment after they change
};

// The row, in its model, of the selected line of a list; -1 when none is selected.
int SelectedRow(const QTableView* List);
