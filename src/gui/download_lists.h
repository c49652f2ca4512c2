#pragma once

#include <QStackedWidget>

class QAbstractItemModel;
class QAction;
class QMenu;
class QTableView;
class TDownloadManager;

// The download manager's two lists in one place, one shown at a time: the downloads being made
// (LvDL, with the progress bar) and the completed ones (LvCompleted), each with its context menu
// of commands on the selected line.
class TDownloadLists final : public QStackedWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TDownloadLists)

public:
    explicit TDownloadLists(TDownloadManager& Manager, QWidget* Parent = nullptr);

    void ShowDownloading();
    void ShowCompleted();

    void BtnPauseClick();
    void BtnResumeClick();
    void BtnStopRecordingClick();
    void BtnCancelClick();
    void BtnOpenFileClick();
    void BtnOpenFolderClick();
    void BtnRemoveCompletedClick();

    QTableView* LvDL = nullptr;
    QTableView* LvCompleted = nullptr;
    QMenu* PMDownloading = nullptr;
    QMenu* PMCompleted = nullptr;

private:
    QTableView* NewList(const char* Name, const QString& Caption, QAbstractItemModel& Model,
                        QMenu* Menu);
    QMenu* NewMenu(const char* Name);
    QAction* AddItem(QMenu* Menu, const char* Name, const QString& Caption, int Image,
                     void (TDownloadLists::*Handler)());

    TDownloadManager& Manager;
};

// The row of the selected line of a list; -1 when none is selected.
int SelectedRow(const QTableView* List);
