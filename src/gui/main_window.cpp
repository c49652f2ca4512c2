/*
 * Builds the main window: the menu bar and tray menu from TMenuCommands, a fixed-width tree on the
 * left that switches the download lists, and drop handling that passes dropped links to the
 * application. It hooks into the application's control to update the tray image and menu when
 * detection changes, and unhooks on destruction. A show the program asks for runs FormShow, which
 * reloads the completed list. Closing hides the window to the tray, or minimizes it when no tray
 * exists.
 */
#include "gui/main_window.h"

#include "app/added_url.h"
#include "app/application.h"
#include "app/user_interface.h"
#include "gui/download_lists.h"
#include "gui/image_lists.h"
#include "gui/menu_commands.h"
#include "gui/tray_icon.h"
#include "gui/window_placement.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QMenuBar>
#include <QMimeData>
#include <QTreeWidget>

namespace {
constexpr int TreePanelWidth = 137;
constexpr QSize ClientSize(794, 321);
} // namespace

TFrmMain::TFrmMain(TApplication& App, TUserInterface& UI, QWidget* Parent)
    : QMainWindow(Parent), App(App) {
    setObjectName(QStringLiteral("FrmMain"));
    setWindowTitle(QStringLiteral("Corvela"));
    setWindowIcon(ProgramIcon());

    Commands = new TMenuCommands(App, UI, this);
    menuBar()->setObjectName(QStringLiteral("ToolbarTop"));
    Commands->FillMenuBar(menuBar());
    TrayIcon = new TTrayIcon(this);
    Commands->FillTrayMenu(TrayIcon->PopupMenuTrayIcon());
    connect(TrayIcon, &TTrayIcon::DoubleClicked, this, &TFrmMain::TrayIconDblClick);

    auto* Client = new QWidget(this);
    auto* Layout = new QHBoxLayout(Client);
    Layout->setContentsMargins(0, 0, 0, 0);
    Layout->setSpacing(2);
    Layout->addWidget(NewTreePanel());
    // App.Manager and App.Settings must be set before the window is built.
    Lists = new TDownloadLists(*App.Manager, *App.Settings, UI, Client);
    Lists->OnAddUrl = [this](const QString& Url) { this->App.AddUrl(Url); };
    setAcceptDrops(true);
    Layout->addWidget(Lists, 1);
    setCentralWidget(Client);
    // The tree's Completed node takes its caption from the model after every reset.
    connect(&App.Manager->Completed, &QAbstractItemModel::modelReset, this,
            [this] { NodeCompleted->setText(0, this->App.Manager->Completed.Caption()); });

    App.Control->OnDetectionState = [this](bool Active) { SetDetectionState(Active); };
    resize(ClientSize);
    CentreOnScreen(this);
}

TFrmMain::~TFrmMain() {
    // Cleared so the control never calls into a destroyed window.
    App.Control->OnDetectionState = nullptr;
}

QWidget* TFrmMain::NewTreePanel() {
    TVDownload = new QTreeWidget;
    TVDownload->setObjectName(QStringLiteral("TVDownload"));
    TVDownload->setAccessibleName(QStringLiteral("All downloads"));
    TVDownload->setFixedWidth(TreePanelWidth);
    TVDownload->header()->hide();
    TVDownload->setRootIsDecorated(false);
    TVDownload->setIndentation(12);
    TVDownload->setItemsExpandable(false);
    TVDownload->setEditTriggers(QAbstractItemView::NoEditTriggers);
    auto* Root = new QTreeWidgetItem(TVDownload, {QStringLiteral("All downloads")});
    NodeDownloading = new QTreeWidgetItem(Root, {QStringLiteral("Downloading")});
    NodeCompleted = new QTreeWidgetItem(Root, {QStringLiteral("Completed")});
    TVDownload->expandAll();
    // Keyboard moves count as clicks, so the lists can be switched without a mouse.
    connect(TVDownload, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* Node) { TVDownloadClick(Node); });
    return TVDownload;
}

void TFrmMain::TVDownloadClick(QTreeWidgetItem* Node) {
    if (Node == NodeDownloading)
        Lists->ShowDownloading();
    else if (Node == NodeCompleted)
        Lists->ShowCompleted();
}

void TFrmMain::ShowDLManager() {
    try {
        if (isMinimized())
            showNormal();
        // Lets the queued state change be handled before the window is shown and raised.
        QCoreApplication::processEvents();
        show();
        raise();
        activateWindow();
        QCoreApplication::processEvents();
        TVDownload->setCurrentItem(NodeDownloading);
        // Also called directly, because setCurrentItem emits no change when the node is already
        // current.
        TVDownloadClick(NodeDownloading);
        TVDownload->setFocus(); // the arrow keys switch the lists at once
    } catch (...) {
        App.Log.AddLog(QStringLiteral("Exception: ShowDLManager"), lkError);
    }
}

void TFrmMain::TrayIconDblClick() {
    ShowDLManager();
}

void TFrmMain::ShowBalloon() {
    if (TTrayIcon::Available())
        TrayIcon->ShowBalloon();
}

void TFrmMain::SetDetectionState(bool Active) {
    TrayIcon->SetImage(Active ? 0 : 7);
    Commands->ShowDetectionState(Active);
}

void TFrmMain::showEvent(QShowEvent* Event) {
    QMainWindow::showEvent(Event);
    // Spontaneous shows come from the window system, such as a restore from minimized; only shows
    // the program asks for run FormShow.
    if (!Event->spontaneous())
        FormShow();
}

// Each time the window goes from hidden to shown.
void TFrmMain::FormShow() {
    App.SetNotificationMode(App.Settings->NotificationType);
    TVDownload->expandAll();
    ShowDLManager();
    App.Manager->LoadCompleted();
}

// Closing only puts the window away: detection, downloads and the popup go on. Without a tray
// it stays on the taskbar, the only way back to it.
void TFrmMain::closeEvent(QCloseEvent* Event) {
    // Ignoring the event keeps the window alive.
    Event->ignore();
    if (!TTrayIcon::Available()) {
        showMinimized();
        return;
    }
    hide();
    // Lets the hide be handled before the balloon appears.
    QCoreApplication::processEvents();
    ShowBalloon();
}

// Links dropped on the window (from a browser, a file manager's .url text) are downloaded.
void TFrmMain::dragEnterEvent(QDragEnterEvent* Event) {
    // Accepting only when a URL is found leaves a no-drop cursor for other data.
    if (!DroppedUrls(Event->mimeData()).isEmpty())
        Event->acceptProposedAction();
}

void TFrmMain::dropEvent(QDropEvent* Event) {
    if (AddDropped(Event->mimeData()))
        Event->acceptProposedAction();
}

bool TFrmMain::AddDropped(const QMimeData* Data) {
    const QStringList Urls = DroppedUrls(Data);
    for (const QString& Url : Urls)
        App.AddUrl(Url);
    return !Urls.isEmpty();
}

QStringList TFrmMain::DroppedUrls(const QMimeData* Data) {
    QStringList Urls;
    for (const QUrl& Url : Data->urls())
        Urls << UrlsIn(Url.toString(QUrl::FullyEncoded));
    // URLs from the drag's URL list come first, each fully encoded and passed through UrlsIn; the
    // plain text is read only when those give none.
    return Urls.isEmpty() ? UrlsIn(Data->text()) : Urls;
}
