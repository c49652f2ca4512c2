/*
 * Watches a live capture device until Ctrl+C. A TApplication with the stored settings detects
 * media and, with --download-all, downloads them, while the activity log and the jobs' status
 * changes go to standard error. A TSingleInstance claim decides whether this run also serves the
 * session's instance requests from the browser extension. The first Ctrl+C closes the capture,
 * pauses every job and polls every 10 ms until no job is downloading or PauseMs has passed. A
 * second Ctrl+C exits with 130 at once, and after the loop App.Exit(false) closes the application.
 */
#include "shell/cli_watch.h"

#include "app/application.h"
#include "app/media_json.h"
#include "app/single_instance.h"
#include "platform/interrupt_signal.h"
#include "shell/terminal_ui.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>

namespace {
// The longest wait for the downloads to pause after Ctrl+C.
constexpr qint64 PauseMs = 5000;

void Err(const QString& Text) {
    std::fprintf(stderr, "%s\n", Text.toLocal8Bit().constData());
}
} // namespace

int RunWatch(const QStringList& Arguments) {
    QCommandLineParser Parser;
    Parser.setApplicationDescription(
        QStringLiteral("Watches the Internet adapter (or the one named) and reports the media "
                       "that programs on this machine fetch: each activity-log line as it "
                       "happens, and each media with how to fetch it, or downloads them all. "
                       "Ctrl+C stops: the capture is closed and running downloads are paused to "
                       "their state files. Captures as root, or through the capture helper as a "
                       "member of the group \"corvela\"."));
    Parser.addHelpOption();
    const QCommandLineOption Adapter(QStringLiteral("adapter"),
                                     QStringLiteral("Capture device to watch (default: the one "
                                                    "that carries this machine's address)."),
                                     QStringLiteral("NAME"));
    const QCommandLineOption DownloadAll(QStringLiteral("download-all"),
                                         QStringLiteral("Download every detected media."));
    const QCommandLineOption Notify(QStringLiteral("notify"),
                                    QStringLiteral("Only tell about each media (the default)."));
    const QCommandLineOption Dest(QStringLiteral("dest"), QStringLiteral("Download folder."),
                                  QStringLiteral("DIR"));
    const QCommandLineOption SettingsFile(QStringLiteral("settings"),
                                          QStringLiteral("Settings file to read (not written)."),
                                          QStringLiteral("FILE"));
    const QCommandLineOption Json(
        QStringLiteral("json"),
        QStringLiteral("Standard output gets one line of JSON per media (a stream with its "
                       "qualities) instead of the text."));
    Parser.addOptions({Adapter, DownloadAll, Notify, Dest, SettingsFile, Json});
    Parser.process(Arguments);
    // The two modes exclude each other; with neither option, the notify mode is used.
    if (Parser.isSet(DownloadAll) && Parser.isSet(Notify)) {
        Err(QStringLiteral("corvela-cli watch: --download-all or --notify, not both"));
        return 2;
    }

    TTerminalUI UI;
    TApplicationPlaces Places;
    Places.Settings.StoreFile = Parser.value(SettingsFile);
    Places.DestFolder = Parser.value(Dest);
    TApplication App(UI, Places);
    App.Log.Follow([](const QString& Text, int) { Err(Text); });
    App.SetNotificationMode(Parser.isSet(DownloadAll) ? 1 : 0);
    if (Parser.isSet(Json)) {
        PrintMediaAsJson(*App.Detector);
    }
    if (Parser.isSet(Adapter)) {
        // Names are matched exactly, and the matching name's position in AdapterNames becomes the
        // settings' adapter index.
        const int Index = int(App.Control->AdapterNames().indexOf(Parser.value(Adapter)));
        if (Index < 0) {
            Err(QStringLiteral("corvela-cli watch: no capture device %1 (there are: %2)")
                    .arg(Parser.value(Adapter), App.Control->AdapterNames().join(u' ')));
            return 2;
        }
        App.Settings->AdapterIndex = Index;
    }
    // The browser's reports reach the session's running program: this run, unless the tray
    // program (or another watch) runs already.
    TSingleInstance Guard;
    // The watch goes on whatever the claim returns, but only the first claimant serves the
    // instance requests.
    switch (Guard.Claim({}, false)) {
    case TSingleInstance::clFirst:
        App.ServeInstanceRequests(Guard);
        QObject::connect(&Guard, &TSingleInstance::Activated, [] {
            Err(QStringLiteral("corvela-cli watch: another start of Corvela was turned away: this "
                               "run has no window"));
        });
        break;
    case TSingleInstance::clLater:
        Err(QStringLiteral("corvela-cli watch: Corvela already runs in this session; the "
                           "browser's reports go to it"));
        break;
    case TSingleInstance::clUnguarded:
        Err(QStringLiteral("corvela-cli watch: the session's socket cannot be made (%1); the "
                           "browser's reports do not reach this run")
                .arg(Guard.SocketPath()));
        break;
    }
    QObject::connect(
        &App.Manager->Downloads, &TDownloadListModel::dataChanged, [&App](const QModelIndex& From) {
            const auto* Line =
                App.Manager->Downloads.LineOf(App.Manager->Downloads.JobAt(From.row()));
            if (Line && Line->Texts[TDownloadListModel::colStatus] != "Downloading")
                Err(Line->Texts[TDownloadListModel::colName] + ": " +
                    Line->Texts[TDownloadListModel::colStatus]);
        });

    bool Stopping = false;
    QTimer Settled;
    QElapsedTimer SinceStop;
    // The end comes once every download has written its state file (or after a while).
    QObject::connect(&Settled, &QTimer::timeout, [&App, &SinceStop] {
        for (int Row = 0; Row < App.Manager->Downloads.rowCount(); ++Row)
            if (App.Manager->JobAt(Row)->Status == dsDownloading && SinceStop.elapsed() < PauseMs)
                return;
        QCoreApplication::exit(0);
    });
    TInterruptSignal Interrupt([&] {
        // std::exchange returns the previous value, so only the second Ctrl+C takes this branch.
        if (std::exchange(Stopping, true))
            QCoreApplication::exit(130);
        // The capture is disconnected first, so the detector gets no more traffic while the jobs
        // are paused.
        App.Control->ConnectSniffer(false);
        for (int Row = App.Manager->Downloads.rowCount() - 1; Row >= 0; --Row)
            App.Manager->Pause(Row);
        SinceStop.start();
        Settled.start(10);
    });
    // If detection is not running after the first activation, the run ends with 1 before the loop
    // starts.
    App.FirstActivation();
    if (!App.Control->DetectionActive())
        return 1;
    const int Status = QCoreApplication::exec();
    App.Exit(false);
    return Status;
}
