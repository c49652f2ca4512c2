/*
 * Runs the media detection offline over a capture file. Command-line options override the settings
 * a TApplication has loaded, the detector is told which addresses are this machine's, and the
 * capture is fed through App.Control while the Qt event loop runs. The log is split so that
 * success lines reach standard output and everything else goes to standard error. Once the capture
 * ends, a 50 ms timer polls until no stream work is pending and no download is running, and then
 * quits the loop. After the loop each download job's status is printed to standard error before
 * the exit status is returned.
 */
#include "shell/cli_read.h"

#include "app/application.h"
#include "app/media_json.h"
#include "common/ip_address.h"
#include "shell/terminal_ui.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTimer>
#include <cstdio>

int RunRead(const QStringList& Arguments) {
    QCommandLineParser Parser;
    Parser.setApplicationDescription(QStringLiteral(
        "Runs the media detection over a pcap or pcapng capture. Standard output "
        "gets one \"Media detected\" line per media and one \"Stream detected\" line "
        "per stream (HLS, DASH), and nothing else. "
        "Without the options below the stored settings and the formats.ini beside "
        "the program are used."));
    Parser.addHelpOption();
    Parser.addPositionalArgument(QStringLiteral("CAPTURE"), QStringLiteral("pcap or pcapng file"),
                                 QStringLiteral("read CAPTURE"));
    const QCommandLineOption OwnIP(
        QStringLiteral("own-ip"),
        QStringLiteral("This machine's addresses in the capture: its IPv4 address and any IPv6 "
                       "ones, separated by commas."),
        QStringLiteral("A.B.C.D[,IPV6...]"));
    const QCommandLineOption Formats(QStringLiteral("formats"),
                                     QStringLiteral("formats.ini to use."), QStringLiteral("FILE"));
    const QCommandLineOption MinSize(QStringLiteral("min-size"),
                                     QStringLiteral("Minimum size in KB (0: every size)."),
                                     QStringLiteral("KB"));
    const QCommandLineOption Ignored(QStringLiteral("ignored-ext"),
                                     QStringLiteral("Ignored extensions, e.g. exe,zip."),
                                     QStringLiteral("LIST"));
    const QCommandLineOption SettingsFile(QStringLiteral("settings"),
                                          QStringLiteral("Settings file to read (not written)."),
                                          QStringLiteral("FILE"));
    const QCommandLineOption DownloadAll(
        QStringLiteral("download-all"),
        QStringLiteral("Download every media found (into --dest)."));
    const QCommandLineOption Dest(QStringLiteral("dest"), QStringLiteral("Download folder."),
                                  QStringLiteral("DIR"));
    const QCommandLineOption Json(
        QStringLiteral("json"),
        QStringLiteral("One line of JSON per media instead (a stream with its qualities)."));
    Parser.addOptions({OwnIP, Formats, MinSize, Ignored, SettingsFile, DownloadAll, Dest, Json});
    Parser.process(Arguments);
    // Both checks run before the application is built, so a usage error returns 2 before any
    // settings or formats are loaded.
    if (Parser.positionalArguments().size() != 1 || !Parser.isSet(OwnIP)) {
        std::fprintf(stderr, "corvela-cli read: CAPTURE and --own-ip are needed (see --help)\n");
        return 2;
    }

    if (Parser.isSet(DownloadAll) && !Parser.isSet(Dest)) {
        std::fprintf(stderr, "corvela-cli read: --download-all needs --dest DIR\n");
        return 2;
    }

    TTerminalUI UI;
    TApplicationPlaces Places;
    Places.Settings.StoreFile = Parser.value(SettingsFile);
    Places.FormatsFile = Parser.value(Formats);
    Places.DestFolder = Parser.value(Dest);
    Places.MakeFolders = Parser.isSet(DownloadAll); // a look at a capture changes nothing
    TApplication App(UI, Places);
    TSettings& Settings = *App.Settings;
    // The overrides are applied after TApplication has read the stored settings, so they win over
    // the file. "abc" or "-5" fails the check and returns 2, while "0" keeps every size.
    if (Parser.isSet(MinSize)) {
        bool Ok = false;
        Settings.MinFileSize = Parser.value(MinSize).toInt(&Ok);
        if (!Ok || Settings.MinFileSize < 0) {
            std::fprintf(stderr, "corvela-cli read: --min-size wants a number of KB\n");
            return 2;
        }
    }
    if (Parser.isSet(Ignored))
        Settings.SetIgnoredExtensions(Parser.value(Ignored));
    // This check follows the overrides, so a bad --min-size is reported even when formats.ini did
    // not load.
    if (!App.FormatsLoaded)
        return 1;
    if (Settings.ContentTypes.isEmpty()) {
        std::fprintf(stderr, "corvela-cli read: no enabled format in %s: nothing can be detected\n",
                     qPrintable(App.FormatsFile));
        return 1;
    }

    QStringList V6;
    for (const QString& Address : Parser.value(OwnIP).split(u',', Qt::SkipEmptyParts)) {
        const auto Parsed = TIpAddress::FromText(Address);
        if (!Parsed) {
            std::fprintf(stderr, "corvela-cli read: --own-ip: %s is not an address\n",
                         qPrintable(Address));
            return 2;
        }
        if (Parsed->IsV4())
            App.Detector->SetOwnIP(Parsed->Text());
        else
            V6.append(Parsed->Text());
    }
    App.Detector->SetOwnIPv6(V6);
    App.Detector->DetectionActive = true;
    App.SetNotificationMode(Parser.isSet(DownloadAll) ? 1 : 0);
    const bool AsJson = Parser.isSet(Json);
    App.Detector->OnShowMedia = {}; // the "Media detected" lines are the whole report
    if (AsJson) {
        PrintMediaAsJson(*App.Detector);
    }
    // With --json the success lines go to standard error as well, which leaves standard output to
    // the JSON lines.
    App.Log.Follow([AsJson](const QString& Text, int Kind) {
        const QByteArray Line = Text.toLocal8Bit() + '\n';
        std::fwrite(Line.constData(), 1, size_t(Line.size()),
                    Kind == lkSuccess && !AsJson ? stdout : stderr);
    });

    TDownloadManager& Manager = *App.Manager;
    // The end of the capture ends the run once no download is still running.
    QTimer Waiting;
    TMediaDetector& Detector = *App.Detector;
    bool Ended = false;
    // OnEnded calls this once directly, and after that Waiting calls it every 50 ms. Before the
    // capture ends it is never called, so held segments stay held until then.
    const auto QuitWhenDone = [&Manager, &Detector, &Ended] {
        // Segments held back for their playlist are reported once no playlist is being read.
        if (Ended)
            Detector.ReleaseHeld(true);
        if (Detector.StreamWorkPending())
            return;
        // Any job still downloading keeps the loop running; jobs in every other status do not.
        for (int Row = 0; Row < Manager.Downloads.rowCount(); ++Row)
            if (Manager.JobAt(Row)->Status == dsDownloading)
                return;
        QCoreApplication::quit();
    };
    QObject::connect(&Waiting, &QTimer::timeout, QuitWhenDone);
    bool Broken = false;
    const auto OnEnded = [&](const QString& Error) {
        // A capture that cannot be read to its end is an error, not an empty capture.
        if (!Error.isEmpty()) {
            std::fprintf(stderr, "corvela-cli read: %s\n", Error.toLocal8Bit().constData());
            Broken = true;
        }
        Ended = true;
        QuitWhenDone(); // at once when nothing is downloading
        Waiting.start(50);
    };
    QString Error;
    // A failure at once, such as a file that cannot be opened, returns 1 before the loop starts.
    // Errors met later in the file arrive through OnEnded instead.
    if (!App.Control->ReadCaptureFile(Parser.positionalArguments().first(), OnEnded, Error)) {
        std::fprintf(stderr, "corvela-cli read: %s\n", Error.toLocal8Bit().constData());
        return 1;
    }
    QCoreApplication::exec();
    App.Control->CloseCapture();
    // Standard output is flushed before the per-download summary goes to standard error, so the
    // report lines come first when both streams reach one terminal.
    std::fflush(stdout);
    int Failed = 0;
    for (int Row = 0; Row < Manager.Downloads.rowCount(); ++Row) {
        const TDownloadSettings* Job = Manager.JobAt(Row);
        std::fprintf(stderr, "%s: %s\n", Job->Media.DestFile.toLocal8Bit().constData(),
                     StatusWord(Job->Status).toLocal8Bit().constData());
        ++Failed;
    }
    // A capture that could not be read to its end sets Broken, so the status is 1 even when no
    // download ran.
    return Failed == 0 && !Broken ? 0 : 1;
}
