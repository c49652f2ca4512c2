#include "gui/tray_program.h"

#include "app/update_check.h"
#include "gui/alert_popup.h"
#include "gui/main_window.h"
#include "gui/settings_window.h"
#include "gui/tray_icon.h"

#include <QEvent>
#include <QGuiApplication>
#include <QSessionManager>
#include <QTimer>
#include <cstdio>

TTrayProgram::TTrayProgram(TApplicationPlaces Places, QObject* Parent)
    : QObject(Parent), App(std::make_unique<TApplication>(UI, std::move(Places))) {
    FrmMain = std::make_unique<TFrmMain>(*App, UI);
    FSettings = std::make_unique<TFSettings>(*App, UI);
    AlertMsgF = std::make_unique<TAlertMsgF>(*App);
    UI.Attach(FrmMain.get(), FSettings.get(), AlertMsgF.get());
#ifndef CORVELA_NO_UPDATE_CHECK
    Updates = std::make_unique<TUpdateCheck>(*App, UI);
    // A forced update ends the program once the start-up work has returned to the event loop.
    Updates->OnEndApplication = [] {
        QMetaObject::invokeMethod(
            qApp, [] { QCoreApplication::exit(0); }, Qt::QueuedConnection);
    };
    App->OnCheckForUpdate = [this] { Updates->CheckForUpdate(); };
    App->OnMenuCheckForUpdate = [this] { Updates->ItemHelpCheckUpdateClick(); };
#endif
    // Whoever started the program from a terminal (or reads the session's log) sees what it does.
    App->Log.Follow(
        [](const QString& Text, int) { std::fprintf(stderr, "%s\n", qPrintable(Text)); });

    // The end of the session is never refused; the downloads and settings are saved all the same.
    connect(qApp, &QGuiApplication::commitDataRequest, this,
            [this](QSessionManager&) { App->CommitData(); });
    connect(qApp, &QCoreApplication::aboutToQuit, this, [this] { App->Exit(true); });
    qApp->installEventFilter(this);
}

// A request to quit (the session manager's, at the end of the session) ends the program at once,
// as the exit command does: Qt would first ask the windows to close, and the main window never
// does.
bool TTrayProgram::eventFilter(QObject* Watched, QEvent* Event) {
    if (Watched == qApp && Event->type() == QEvent::Quit) {
        QCoreApplication::exit(0);
        return true;
    }
    return QObject::eventFilter(Watched, Event);
}

TTrayProgram::~TTrayProgram() {
    UI.Attach(nullptr, nullptr, nullptr);
}

void TTrayProgram::Start() {
    if (TTrayIcon::Available()) {
        App->Log.AddLog(QStringLiteral("Runs in the system tray"), lkInfo);
    } else {
        App->Log.AddLog(QStringLiteral("No system tray on this desktop: the download manager "
                                       "stays on the taskbar"),
                        lkInfo);
        FrmMain->ShowDLManager();
    }
    QTimer::singleShot(0, this, &TTrayProgram::FirstActivation);
}

void TTrayProgram::FirstActivation() {
    App->FirstActivation();
    FrmMain->ShowBalloon();
}

void TTrayProgram::BringForward() {
    FrmMain->ShowDLManager();
}
