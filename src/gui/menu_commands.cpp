/*
 * Builds the menu bar and the tray menu from QActions named for lookup by object name, and wires
 * each item to a handler of this class, so twin items in both menus run the same code. Check marks
 * are kept from two sources. ShowDetectionState stores the last detection state, and
 * ApplyDetectionMarks pushes it onto whichever detection actions exist yet. The application's
 * NotificationModeChanged signal drives the two notification marks. Either Fill method may run
 * first or alone, because the mark helpers skip actions that are still null, and each Fill
 * reapplies the stored marks to the items it has just made.
 */
#include "gui/menu_commands.h"

#include "app/application.h"
#include "app/user_interface.h"
#include "gui/add_url_dialog.h"
#include "gui/image_lists.h"

#include <QCoreApplication>
#include <QMenu>
#include <QMenuBar>

namespace {
// The menu creates the action and becomes its parent; Name is read as Latin-1 and becomes the
// object name by which the item can be found.
QAction* AddItem(QMenu* Menu, const char* Name, const QString& Caption, const QIcon& Icon = {}) {
    QAction* Item = Menu->addAction(Icon, Caption);
    Item->setObjectName(QString::fromLatin1(Name));
    return Item;
}

// Qt flips the mark of a checkable action on each click; for the detection items the handler then
// overwrites it with the stored state.
QAction* AddCheckItem(QMenu* Menu, const char* Name, const QString& Caption) {
    QAction* Item = AddItem(Menu, Name, Caption);
    Item->setCheckable(true);
    return Item;
}
} // namespace

TMenuCommands::TMenuCommands(TApplication& App, TUserInterface& UI, QObject* Parent)
    : QObject(Parent), App(App), UI(UI) {
    // The notification marks follow this signal, not the clicks, so a mode changed from anywhere
    // that emits it also shows here.
    connect(&App, &TApplication::NotificationModeChanged, this,
            &TMenuCommands::ShowNotificationMode);
}

// The menu bar fields BtnExit to BtnNotifAll stay null until this call.
void TMenuCommands::FillMenuBar(QMenuBar* ToolbarTop) {
    QMenu* File = ToolbarTop->addMenu(QStringLiteral("&File"));
    BtnExit = AddItem(File, "BtnExit", QStringLiteral("Quit application"));
    connect(BtnExit, &QAction::triggered, this, &TMenuCommands::TrayItemExitClick);

    QMenu* Detection = ToolbarTop->addMenu(QStringLiteral("&Detection"));
    BtnStartDetection =
        AddCheckItem(Detection, "BtnStartDetection", QStringLiteral("Start detection"));
    BtnStopDetection =
        AddCheckItem(Detection, "BtnStopDetection", QStringLiteral("Stop detection"));
    // Start and stop both reach the same handler; which one was clicked makes no difference, and
    // the marks come back from the stored state.
    connect(BtnStartDetection, &QAction::triggered, this,
            &TMenuCommands::BtnStartStopDetectionClick);
    connect(BtnStopDetection, &QAction::triggered, this,
            &TMenuCommands::BtnStartStopDetectionClick);

    QMenu* Notification = ToolbarTop->addMenu(QStringLiteral("&Notification"));
    BtnNotifEachTime = AddCheckItem(Notification, "BtnNotifEachTime",
                                    QStringLiteral("Be notified each time a media is detected"));
    BtnNotifAll =
        AddCheckItem(Notification, "BtnNotifAll", QStringLiteral("Download all detected medias"));
    // These numbers are the ones ShowNotificationMode maps back: 0 to BtnNotifEachTime, 1 to
    // BtnNotifAll.
    connect(BtnNotifEachTime, &QAction::triggered, this, [this] { App.SetNotificationMode(0); });
    connect(BtnNotifAll, &QAction::triggered, this, [this] { App.SetNotificationMode(1); });

    // The five names must follow the page order spGeneral to spLog, because AddSettingsItems reads
    // them by page number together with its captions.
    AddSettingsItems(ToolbarTop->addMenu(QStringLiteral("&Settings")),
                     {"SpTBXItem2", "Item5", "SpTBXItem3", "SpTBXItem7", "SpTBXItem4"});
    AddHelpItems(ToolbarTop->addMenu(QStringLiteral("&Help")), "SpTBXItem1", "SpTBXItem5", false);

    // After the designed menus: what downloads by hand.
    QMenu* Downloads = ToolbarTop->addMenu(QStringLiteral("D&ownloads"));
    QAction* AddUrl = AddItem(Downloads, "ItemAddUrl", QStringLiteral("Add URL\u2026"));
    AddUrl->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    connect(AddUrl, &QAction::triggered, this, &TMenuCommands::ItemAddUrlClick);
    ApplyDetectionMarks();
}

void TMenuCommands::FillTrayMenu(QMenu* PopupMenuTrayIcon) {
    // The submenu's own action gets an object name, so it can be found like the plain items.
    QMenu* Help = PopupMenuTrayIcon->addMenu(MainImage(4), QStringLiteral("Help"));
    Help->menuAction()->setObjectName(QStringLiteral("TrayItemHelp"));
    AddHelpItems(Help, "ItemHelpCheckUpdate", "ItemHelpVisitWebSite", true);
    PopupMenuTrayIcon->addSeparator();
    QAction* Manager = AddItem(PopupMenuTrayIcon, "TrayItemDownloadManager",
                               QStringLiteral("Download manager"), MainImage(1));
    connect(Manager, &QAction::triggered, this, [this] { UI.ShowDLManager(); });
    QMenu* Options = PopupMenuTrayIcon->addMenu(MainImage(6), QStringLiteral("Settings"));
    Options->menuAction()->setObjectName(QStringLiteral("TrayItemOptions"));
    AddSettingsItems(Options, {"ItemOptionsSettings", "ItemOptionsNetwork", "ItemOptionsDetection",
                               "ItemOptionProxy", "ItemOptionsLogs"});
    PopupMenuTrayIcon->addSeparator();
    // BtnStartStopDetection exists only after this call, and it is checked only while the stored
    // state is true.
    BtnStartStopDetection = AddCheckItem(PopupMenuTrayIcon, "BtnStartStopDetection",
                                         QStringLiteral("Start/Stop detection"));
    connect(BtnStartStopDetection, &QAction::triggered, this,
            &TMenuCommands::BtnStartStopDetectionClick);
    PopupMenuTrayIcon->addSeparator();
    QAction* Exit =
        AddItem(PopupMenuTrayIcon, "TrayItemExit", QStringLiteral("Exit"), MainImage(2));
    connect(Exit, &QAction::triggered, this, &TMenuCommands::TrayItemExitClick);
    ApplyDetectionMarks();
}

// Page is both the index into Names and Captions and the page passed on, so each item opens the
// tab named by its own caption. It is captured by value so that each lambda keeps its own page and
// not the loop's last one.
void TMenuCommands::AddSettingsItems(QMenu* Menu, const char* const (&Names)[5]) {
    static const char* const Captions[5] = {"General Settings", "Network", "Supported formats",
                                            "Proxy", "Log"};
    for (int Page = spGeneral; Page <= spLog; ++Page) {
        QAction* Item = AddItem(Menu, Names[Page], QString::fromLatin1(Captions[Page]));
        connect(Item, &QAction::triggered, this,
                [this, Page] { UI.ShowSettingsTab(TSettingsPage(Page)); });
    }
}

// Where CORVELA_NO_UPDATE_CHECK is defined, no update item is made and CheckName goes unused.
// Images picks icons 8 and 9 for the tray, and no icons for the menu bar.
void TMenuCommands::AddHelpItems(QMenu* Menu, const char* CheckName, const char* VisitName,
                                 bool Images) {
#ifndef CORVELA_NO_UPDATE_CHECK
    QAction* Check = AddItem(Menu, CheckName, QStringLiteral("Check for update"),
                             Images ? MainImage(8) : QIcon());
    connect(Check, &QAction::triggered, this, &TMenuCommands::ItemHelpCheckUpdateClick);
#else
    Q_UNUSED(CheckName)
#endif
    QAction* Visit =
        AddItem(Menu, VisitName, QStringLiteral("Visit Web site"), Images ? MainImage(9) : QIcon());
    connect(Visit, &QAction::triggered, this, &TMenuCommands::ItemHelpVisitWebSiteClick);
}

// The exit command: capture off and closed, then the program ends; the settings are saved on
// the way out.
void TMenuCommands::TrayItemExitClick() {
    App.Quit();
}

// All three detection items toggle.
void TMenuCommands::BtnStartStopDetectionClick() {
    App.Control->ToggleDetection();
    ApplyDetectionMarks(); // a start that failed leaves the marks as they were
}

void TMenuCommands::ItemAddUrlClick() {
    // A new dialog is made on each click. It is parented to this object's parent when that is a
    // widget; otherwise qobject_cast gives null and the dialog stands alone. raise and
    // activateWindow bring it in front of the window.
    auto* Dialog = new TAddUrlDialog(App, qobject_cast<QWidget*>(parent()));
    Dialog->show();
    Dialog->raise();
    Dialog->activateWindow();
}

void TMenuCommands::ItemHelpCheckUpdateClick() {
    // An empty hook makes the item do nothing.
    if (App.OnMenuCheckForUpdate)
        App.OnMenuCheckForUpdate();
}

void TMenuCommands::ItemHelpVisitWebSiteClick() {
    UI.OpenUrl(App.MakerPage(QStringLiteral("/?f=app")));
}

void TMenuCommands::ShowDetectionState(bool Active) {
    // Stored so that items made later by either Fill method pick up the state.
    ShownDetection = Active;
    ApplyDetectionMarks();
}

void TMenuCommands::ApplyDetectionMarks() {
    // Trace: no state yet gives On false and Off false, so nothing is checked. true checks the two
    // start items and unchecks stop. false unchecks the start items and checks stop.
    const bool On = ShownDetection.value_or(false);
    const bool Off = ShownDetection.has_value() && !*ShownDetection;
    for (QAction* Item : {BtnStartDetection, BtnStartStopDetection})
        if (Item)
            Item->setChecked(On);
    if (BtnStopDetection)
        BtnStopDetection->setChecked(Off);
}

// Both marks are set together, so once both items exist exactly one of them is checked after a
// valid mode.
void TMenuCommands::ShowNotificationMode(int Mode) {
    if (Mode != 0 && Mode != 1)
        return;
    if (BtnNotifEachTime)
        BtnNotifEachTime->setChecked(Mode == 0);
    if (BtnNotifAll)
        BtnNotifAll->setChecked(Mode == 1);
}
