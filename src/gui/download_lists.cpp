#include "gui/download_lists.h"

#include "downloads/download_manager.h"
#include "gui/image_lists.h"
#include "gui/progress_delegate.h"

#include <QHeaderView>
#include <QMenu>
#include <QTableView>

int SelectedRow(const QTableView* List) {
    const QModelIndexList Rows = List->selectionModel()->selectedRows();
    return Rows.isEmpty() ? -1 : Rows.first().row();
}

TDownloadLists::TDownloadLists(TDownloadManager& Manager, QWidget* Parent)
    : QStackedWidget(Parent), Manager(Manager) {
    PMDownloading = NewMenu("PMDownloading");
    AddItem(PMDownloading, "BtnPause", QStringLiteral("Pause"), 6, &TDownloadLists::BtnPauseClick);
    AddItem(PMDownloading, "BtnResume", QStringLiteral("Resume"), 7,
            &TDownloadLists::BtnResumeClick);
    PMDownloading->addSeparator();
    AddItem(PMDownloading, "BtnCancel", QStringLiteral("Cancel and Remove file"), 10,
            &TDownloadLists::BtnCancelClick);
    // A live stream's recording ends here, after the designed items; shown for such a line only.
    QAction* Stop = AddItem(PMDownloading, "BtnStopRecording", QStringLiteral("Stop recording"), 6,
                            &TDownloadLists::BtnStopRecordingClick);
    Stop->setVisible(false);
    connect(PMDownloading, &QMenu::aboutToShow, this,
            [this, Stop] { Stop->setVisible(this->Manager.IsRecording(SelectedRow(LvDL))); });

    PMCompleted = NewMenu("PMCompleted");
    AddItem(PMCompleted, "BtnOpenFile", QStringLiteral("Open file"), 13,
            &TDownloadLists::BtnOpenFileClick);
    AddItem(PMCompleted, "BtnOpenFolder", QStringLiteral("Open folder containing file"), 12,
            &TDownloadLists::BtnOpenFolderClick);
    PMCompleted->addSeparator();
    AddItem(PMCompleted, "BtnRemoveCompleted", QStringLiteral("Delete file"), 10,
            &TDownloadLists::BtnRemoveCompletedClick);

    LvDL = NewList("LvDL", QStringLiteral("Downloading"), Manager.Downloads, PMDownloading);
    LvDL->setItemDelegate(new TProgressDelegate(TDownloadListModel::colProgress,
                                                TDownloadListModel::ProgressRole, LvDL));
    // Widths that let the designed window show every column but the long last one whole.
    for (const auto& [Column, Width] : {std::pair{TDownloadListModel::colName, 110},
                                        {TDownloadListModel::colSize, 65},
                                        {TDownloadListModel::colCompleted, 75},
                                        {TDownloadListModel::colProgress, 100},
                                        {TDownloadListModel::colSpeed, 80},
                                        {TDownloadListModel::colElapsed, 65},
                                        {TDownloadListModel::colStatus, 95}})
        LvDL->setColumnWidth(Column, Width);
    LvCompleted =
        NewList("LvCompleted", QStringLiteral("Completed"), Manager.Completed, PMCompleted);
    for (const auto& [Column, Width] : {std::pair{TCompletedListModel::colName, 120},
                                        {TCompletedListModel::colDate, 150},
                                        {TCompletedListModel::colSize, 60},
                                        {TCompletedListModel::colLocation, 200}})
        LvCompleted->setColumnWidth(Column, Width);
    addWidget(LvDL);
    addWidget(LvCompleted);
}

QMenu* TDownloadLists::NewMenu(const char* Name) {
    auto* Menu = new QMenu(this);
    Menu->setObjectName(QString::fromLatin1(Name));
    return Menu;
}

QAction* TDownloadLists::AddItem(QMenu* Menu, const char* Name, const QString& Caption, int Image,
                                 void (TDownloadLists::*Handler)()) {
    QAction* Item = Menu->addAction(DownloadImage(Image), Caption);
    Item->setObjectName(QString::fromLatin1(Name));
    connect(Item, &QAction::triggered, this, Handler);
    return Item;
}

QTableView* TDownloadLists::NewList(const char* Name, const QString& Caption,
                                    QAbstractItemModel& Model, QMenu* Menu) {
    auto* List = new QTableView(this);
    List->setObjectName(QString::fromLatin1(Name));
    List->setAccessibleName(Caption);
    List->setModel(&Model);
    List->setSelectionBehavior(QAbstractItemView::SelectRows);
    List->setSelectionMode(QAbstractItemView::SingleSelection);
    List->setEditTriggers(QAbstractItemView::NoEditTriggers);
    List->setShowGrid(false);
    List->setWordWrap(false);
    List->verticalHeader()->hide();
    List->verticalHeader()->setDefaultSectionSize(List->fontMetrics().height() + 8);
    List->horizontalHeader()->setStretchLastSection(true);
    List->horizontalHeader()->setHighlightSections(false);
    List->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(List, &QWidget::customContextMenuRequested, Menu,
            [List, Menu](const QPoint& At) { Menu->popup(List->viewport()->mapToGlobal(At)); });
    return List;
}

void TDownloadLists::ShowDownloading() {
    setCurrentWidget(LvDL);
}

void TDownloadLists::ShowCompleted() {
    setCurrentWidget(LvCompleted);
}

void TDownloadLists::BtnPauseClick() {
    Manager.Pause(SelectedRow(LvDL));
}

void TDownloadLists::BtnResumeClick() {
    Manager.Resume(SelectedRow(LvDL));
}

void TDownloadLists::BtnStopRecordingClick() {
    Manager.StopRecording(SelectedRow(LvDL));
}

void TDownloadLists::BtnCancelClick() {
    Manager.Cancel(SelectedRow(LvDL));
}

void TDownloadLists::BtnOpenFileClick() {
    Manager.OpenFile(SelectedRow(LvCompleted));
}

void TDownloadLists::BtnOpenFolderClick() {
    Manager.OpenFolder(SelectedRow(LvCompleted));
}

void TDownloadLists::BtnRemoveCompletedClick() {
    Manager.DeleteFile(SelectedRow(LvCompleted));
}
