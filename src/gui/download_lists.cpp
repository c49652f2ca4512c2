/*
 * Builds the stacked pair of download tables, their context menus and the filter box, and turns
 * menu, key and paste commands into download-manager calls on the selected line's model row. Each
 * table shows its manager model through a TListOrder, so every command first maps the view row
 * back with SelectedRow. Header widths, sort order and the filter text are read from the settings
 * at construction. They are written back through SaveSoon, a single-shot timer restarted on each
 * change, so dragging a column writes once, after it stops.
 */
#include "gui/download_lists.h"

#include "app/added_url.h"
#include "app/user_interface.h"
#include "downloads/download_manager.h"
#include "downloads/list_order.h"
#include "gui/image_lists.h"
#include "gui/progress_delegate.h"
#include "settings/settings.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTableView>
#include <QVBoxLayout>

// With sorting or filtering, the view row and the model row differ: if the view's row 0 shows the
// model's row 3, the result is 3. A model that is not a TListOrder is taken as unsorted.
int SelectedRow(const QTableView* List) {
    const QModelIndexList Rows = List->selectionModel()->selectedRows();
    if (Rows.isEmpty())
        return -1;
    const auto* Order = qobject_cast<const TListOrder*>(List->model());
    return Order ? Order->SourceRow(Rows.first().row()) : Rows.first().row();
}

TDownloadLists::TDownloadLists(TDownloadManager& Manager, TSettings& Settings, TUserInterface& UI,
                               QWidget* Parent)
    : QStackedWidget(Parent), Manager(Manager), Settings(Settings), UI(UI) {
    SaveSoon.setSingleShot(true);
    SaveSoon.setInterval(500);
    connect(&SaveSoon, &QTimer::timeout, this, &TDownloadLists::SaveViews);
    PMDownloading = NewMenu("PMDownloading");
    // The numbers are DownloadImage positions; -1 gives an item with no icon.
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
    // Visibility is decided each time the menu opens, from the line selected at that moment.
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
    AddItem(PMCompleted, "BtnRemoveFromList", QStringLiteral("Remove from list"), -1,
            &TDownloadLists::BtnRemoveFromListClick);

    LvDL = NewList("LvDL", QStringLiteral("Downloading"),
                   new TListOrder(Manager.Downloads, -1, this), PMDownloading);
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
        NewList("LvCompleted", QStringLiteral("Completed"),
                new TListOrder(Manager.Completed, TCompletedListModel::colDate, this), PMCompleted);
    // The activated signal comes from Enter or a double click, as the style decides.
    connect(LvCompleted, &QAbstractItemView::activated, this, &TDownloadLists::BtnOpenFileClick);
    for (const auto& [Column, Width] : {std::pair{TCompletedListModel::colName, 120},
                                        {TCompletedListModel::colDate, 150},
                                        {TCompletedListModel::colSize, 60},
                                        {TCompletedListModel::colLocation, 200}})
        LvCompleted->setColumnWidth(Column, Width);
    // NewCompletedPage needs LvCompleted already built and moves it into its page, so the stack
    // holds LvDL and that page, not LvCompleted itself.
    addWidget(LvDL);
    addWidget(NewCompletedPage());
    for (QTableView* List : {LvDL, LvCompleted}) {
        QHeaderView* Header = List->horizontalHeader();
        // Restoring after the default widths lets saved widths and sorting override them; with
        // nothing saved, the defaults stay.
        Header->restoreState(Settings.ViewState(List->objectName()));
        connect(Header, &QHeaderView::sectionResized, &SaveSoon, qOverload<>(&QTimer::start));
        connect(Header, &QHeaderView::sortIndicatorChanged, &SaveSoon, qOverload<>(&QTimer::start));
    }
}

TDownloadLists::~TDownloadLists() {
    // Otherwise a change made in the last half second would never be saved. The tables still exist
    // here, since children are deleted only after this body runs.
    if (SaveSoon.isActive())
        SaveViews();
}

void TDownloadLists::SaveViews() {
    // Each state is stored under its widget's object name, the same keys the constructor and
    // NewCompletedPage read.
    for (const QTableView* List : {LvDL, LvCompleted})
        Settings.SetViewState(List->objectName(), List->horizontalHeader()->saveState());
    Settings.SetViewState(EdFilter->objectName(), EdFilter->text().toUtf8());
}

QWidget* TDownloadLists::NewCompletedPage() {
    CompletedPage = new QWidget(this);
    EdFilter = new QLineEdit(CompletedPage);
    EdFilter->setObjectName(QStringLiteral("EdFilter"));
    EdFilter->setPlaceholderText(QStringLiteral("Filter"));
    EdFilter->setAccessibleName(QStringLiteral("Filter the completed downloads"));
    EdFilter->setClearButtonEnabled(true);
    // The cast holds because NewList set a TListOrder as the model.
    auto* Order = static_cast<TListOrder*>(LvCompleted->model());
    // This is connected before the saved text is set, so restoring the text also filters the list.
    // The save hookup comes afterwards, so restoring does not itself schedule a save.
    connect(EdFilter, &QLineEdit::textChanged, Order, &TListOrder::setFilterFixedString);
    EdFilter->setText(QString::fromUtf8(Settings.ViewState(EdFilter->objectName())));
    connect(EdFilter, &QLineEdit::textChanged, &SaveSoon, qOverload<>(&QTimer::start));
    auto* Layout = new QVBoxLayout(CompletedPage);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->setSpacing(2);
    Layout->addWidget(EdFilter);
    Layout->addWidget(LvCompleted, 1);
    setTabOrder(EdFilter, LvCompleted);
    return CompletedPage;
}

QMenu* TDownloadLists::NewMenu(const char* Name) {
    auto* Menu = new QMenu(this);
    Menu->setObjectName(QString::fromLatin1(Name));
    return Menu;
}

QAction* TDownloadLists::AddItem(QMenu* Menu, const char* Name, const QString& Caption, int Image,
                                 void (TDownloadLists::*Handler)()) {
    // A negative image leaves the item without an icon; any other value is looked up in
    // DownloadImage's list.
    QAction* Item = Menu->addAction(Image < 0 ? QIcon() : DownloadImage(Image), Caption);
    Item->setObjectName(QString::fromLatin1(Name));
    connect(Item, &QAction::triggered, this, Handler);
    return Item;
}

QTableView* TDownloadLists::NewList(const char* Name, const QString& Caption, TListOrder* Order,
                                    QMenu* Menu) {
    auto* List = new QTableView(this);
    List->setObjectName(QString::fromLatin1(Name));
    List->setAccessibleName(Caption);
    List->setModel(Order);
    List->setItemDelegate(new TCutCellTips(List));
    // Unsorted (the order the lines came in) until a header is clicked; a third click unsorts.
    List->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    List->horizontalHeader()->setSortIndicatorClearable(true);
    List->setSortingEnabled(true);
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
    // customContextMenuRequested gives the point in the viewport's coordinates, hence the mapping.
    connect(List, &QWidget::customContextMenuRequested, Menu,
            [List, Menu](const QPoint& At) { Menu->popup(List->viewport()->mapToGlobal(At)); });
    // Keys reach eventFilter before the table handles them, so the filter can take over Delete,
    // paste and the menu keys.
    List->installEventFilter(this);
    return List;
}

// The menu key and Shift+F10 open the list's menu at its selected line; Delete asks first; a
// paste downloads the URLs pasted.
bool TDownloadLists::eventFilter(QObject* Watched, QEvent* Event) {
    auto* List = qobject_cast<QTableView*>(Watched);
    // Only key presses on the two tables are handled here; everything else takes the usual path.
    if (!List || Event->type() != QEvent::KeyPress)
        return QStackedWidget::eventFilter(Watched, Event);
    const auto* Key = static_cast<QKeyEvent*>(Event);
    const bool ForMenu = Key->key() == Qt::Key_Menu ||
                         (Key->key() == Qt::Key_F10 && Key->modifiers() == Qt::ShiftModifier);
    if (ForMenu) {
        // The menu shown matches the table that had the key.
        ShowMenu(List, List == LvDL ? PMDownloading : PMCompleted);
        return true;
    }
    if (Key->matches(QKeySequence::Paste)) {
        for (const QString& Url : UrlsIn(QGuiApplication::clipboard()->text()))
            if (OnAddUrl)
                OnAddUrl(Url);
        // The paste is consumed even when no URL is found or OnAddUrl is unset, so the table never
        // sees it.
        return true;
    }
    // Only a bare Delete asks; with modifiers, the key goes on to the table.
    if (Key->key() == Qt::Key_Delete && Key->modifiers() == Qt::NoModifier) {
        DeleteAsked(List);
        return true;
    }
    return QStackedWidget::eventFilter(Watched, Event);
}

void TDownloadLists::ShowMenu(QTableView* List, QMenu* Menu) {
    const QModelIndex Current = List->currentIndex();
    // With no current line, the menu opens at the viewport's top-left corner.
    const QRect Line = Current.isValid() ? List->visualRect(Current) : QRect();
    Menu->popup(List->viewport()->mapToGlobal(Line.isValid() ? Line.bottomLeft() : QPoint()));
}

void TDownloadLists::DeleteAsked(QTableView* List) {
    const int Row = SelectedRow(List);
    // Nothing is asked when no line is selected.
    if (Row < 0)
        return;
    if (List == LvDL) {
        // The name shown is column 0 of the downloads model at the model row, not the view row.
        const QString Name = Manager.Downloads.data(Manager.Downloads.index(Row, 0)).toString();
        if (UI.AskOkCancel(
                QStringLiteral("Cancel the download of \"%1\" and remove its file?").arg(Name)))
            Manager.Cancel(Row);
        return;
    }
    // Completed lines are read straight from the model's line data; the question names the file's
    // location column.
    const QString File = Manager.Completed.Lines()[Row][TCompletedListModel::colLocation];
    if (UI.AskOkCancel(QStringLiteral("Delete the file \"%1\"?").arg(File)))
        Manager.DeleteFile(Row);
}

void TDownloadLists::ShowDownloading() {
    setCurrentWidget(LvDL);
}

// The completed side shows the page with the filter box, not the bare table.
void TDownloadLists::ShowCompleted() {
    setCurrentWidget(CompletedPage);
}

void TDownloadLists::BtnPauseClick() {
    // Each command passes SelectedRow's result as it is, including -1 when nothing is selected.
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
    // Also reached from the completed table's activated signal.
    Manager.OpenFile(SelectedRow(LvCompleted));
}

void TDownloadLists::BtnOpenFolderClick() {
    Manager.OpenFolder(SelectedRow(LvCompleted));
}

void TDownloadLists::BtnRemoveCompletedClick() {
    Manager.DeleteFile(SelectedRow(LvCompleted));
}

void TDownloadLists::BtnRemoveFromListClick() {
    Manager.RemoveFromList(SelectedRow(LvCompleted));
}
