/*
 * Runs the tray program inside a test. A temporary folder holds its data, settings and downloads,
 * and a timer answers message boxes. URLs sent to the desktop are recorded, and detection reads a
 * recorded capture with the local IP lookups replaced. Helpers find and fire menu actions, fake
 * completed downloads and build media as detection delivers them.
 */
#include "support/tray_program_rig.h"

#include "gui/main_window.h"
#include "gui/tray_icon.h"
#include "support/log_texts.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMessageBox>
#include <gtest/gtest.h>

namespace {
// Only ProgramFolder points outside Temp, at the build's binary folder; unlike PlacesIn,
// FormatsFile is left unset.
TApplicationPlaces RigPlaces(const TTempPlaces& Temp) {
    TApplicationPlaces Places;
    Places.AppDataFolder = Temp.Path("appdata");
    Places.ProgramFolder = QStringLiteral(CORVELA_BIN_DIR);
    Places.Settings = Temp.Places();
    Places.DestFolder = Temp.Path("dl");
    return Places;
}
} // namespace

TMessageBoxes::TMessageBoxes() {
    // Every 10 ms the active modal widget is checked; only a QMessageBox is answered, with Cancel
    // when AnswerOk is false and the box has one, otherwise with Ok.
    QObject::connect(&Poll, &QTimer::timeout, [this] {
        if (auto* Box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            Texts.append(Box->text());
            QAbstractButton* Cancel = Box->button(QMessageBox::Cancel);
            (Cancel && !AnswerOk ? Cancel : Box->button(QMessageBox::Ok))->click();
        }
    });
    Poll.start(10);
}

TOpened::TOpened() {
    // File and http URLs given to QDesktopServices go to the Open slot; the destructor removes
    // both handlers so they do not outlive this object.
    for (const char* Scheme : {"file", "http"})
        QDesktopServices::setUrlHandler(QString::fromLatin1(Scheme), this, "Open");
}

TOpened::~TOpened() {
    for (const char* Scheme : {"file", "http"})
        QDesktopServices::unsetUrlHandler(QString::fromLatin1(Scheme));
}

void TOpened::Open(const QUrl& Url) {
    Urls.append(Url.toString());
}

TTrayProgramRig::TTrayProgramRig() : Program(RigPlaces(Temp)) {
    TApplication& App = *Program.App;
    App.LocalIP.HostName = [] { return QStringLiteral("desk"); };
    App.LocalIP.ResolveIPv4 = [](const QString&) { return QStringList{"198.51.100.2"}; };
    App.LocalIP.Adapters = [] { return QList<TAdapterInfo>{}; };
    App.Control->ReadFromFile(QStringLiteral(CORVELA_TEST_FIXTURES "/curl_wget_nginx.pcap"));
    App.Settings->AdapterIndex = 0;
    App.WebHost = QStringLiteral("http://127.0.0.1:1"); // refused at once: no update check leaves
}

TTrayProgramRig::~TTrayProgramRig() {
    for (QWidget* Window : QApplication::topLevelWidgets())
        Window->hide();
}

QAction* TTrayProgramRig::Item(const char* Name) const {
    const QString Wanted = QString::fromLatin1(Name);
    // The main window's actions are searched first and the tray menu only if none has that object
    // name; null when neither has it.
    if (auto* Found = Program.FrmMain->findChild<QAction*>(Wanted))
        return Found;
    return Program.FrmMain->TrayIcon->PopupMenuTrayIcon()->findChild<QAction*>(Wanted);
}

void TTrayProgramRig::Trigger(const char* Name) const {
    QAction* Action = Item(Name);
    // ASSERT_TRUE returns from this void function on failure and prints the name, so a missing
    // action fails the test before it is dereferenced.
    ASSERT_TRUE(Action) << Name;
    Action->trigger();
}

QStringList TTrayProgramRig::Log() const {
    return LogTexts(Program.App->Log);
}

void TTrayProgramRig::AddCompleted(const QString& Name) {
    const QString File = Temp.Path("dl/" + Name);
    QDir().mkpath(Temp.Path("dl"));
    QFile(File).open(QIODevice::WriteOnly);
    // Records gives each call its own record file instead of overwriting the previous one.
    QFile Record(
        Temp.Path("appdata/Corvela/completed/2026120814300" + QString::number(Records++) + ".xml"));
    ASSERT_TRUE(Record.open(QIODevice::WriteOnly));
    Record.write(
        ("<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<completed>\r\n  <name>" + Name +
         "</name>\r\n  <date>08/12/2026 14:30:05</date>\r\n  <size>10485760"
         "</size>\r\n  <location>" +
         File + "</location>\r\n  <url>http://198.51.100.1/" + Name + "</url>\r\n</completed>\r\n")
            .toUtf8());
}

TMedia TTrayProgramRig::Media(const QString& Name, const QString& Url) {
    TMedia M;
    M.Url = Url;
    M.Host = QUrl(Url).authority();
    M.FileName = Name;
    M.Ext = QStringLiteral("flv");
    M.Size = 1536000;
    M.Format = {QStringLiteral("video/x-flv"), true, QStringLiteral("Flash Video"),
                QStringLiteral("flv")};
    return M;
}
