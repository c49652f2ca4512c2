#include "shell/cli_read.h"

#include "capture/snoop.h"
#include "detection/media_detector.h"
#include "downloads/download_manager.h"
#include "platform/user_folders.h"
#include "settings/activity_log.h"
#include "settings/debug_log.h"
#include "settings/settings.h"
#include "shell/terminal_ui.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QTimer>
#include <cstdio>

int RunRead(const QStringList& Arguments) {
    QCommandLineParser Parser;
    Parser.setApplicationDescription(
        QStringLiteral("Runs the media detection over a pcap or pcapng capture. Standard output "
                       "gets one \"Media detected\" line per media, in order, and nothing else. "
                       "Without the options below the stored settings and the formats.ini beside "
                       "the program are used."));
    Parser.addHelpOption();
    Parser.addPositionalArgument(QStringLiteral("CAPTURE"), QStringLiteral("pcap or pcapng file"),
                                 QStringLiteral("read CAPTURE"));
    const QCommandLineOption OwnIP(QStringLiteral("own-ip"),
                                   QStringLiteral("This machine's address in the capture."),
                                   QStringLiteral("A.B.C.D"));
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
    Parser.addOptions({OwnIP, Formats, MinSize, Ignored, SettingsFile, DownloadAll, Dest});
    Parser.process(Arguments);
    if (Parser.positionalArguments().size() != 1 || !Parser.isSet(OwnIP)) {
        std::fprintf(stderr, "corvela-cli read: CAPTURE and --own-ip are needed (see --help)\n");
        return 2;
    }

    TTerminalUI UI;
    TActivityLog Log;
    TDebugLog DebugLog;
    TSettings Settings(UI, TSettingsPlaces{Parser.value(SettingsFile), {}, {}});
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
    const QString FormatsFile =
        Parser.isSet(Formats)
            ? Parser.value(Formats)
            : QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("formats.ini"));
    if (!Settings.LoadFormats(FormatsFile))
        return 1;

    TMediaDetector Detector(Settings, Log, DebugLog);
    Detector.SetOwnIP(Parser.value(OwnIP));
    Detector.DetectionActive = true;
    const QString Data =
        QDir(GetSpecialFolderPath(CSIDL_APPDATA)).filePath(QStringLiteral("Corvela"));
    TDownloadManager Manager(Settings, Log, UI, Data,
                             QDir(Data).filePath(QStringLiteral("completed")));
    if (Parser.isSet(DownloadAll)) {
        if (!Parser.isSet(Dest)) {
            std::fprintf(stderr, "corvela-cli read: --download-all needs --dest DIR\n");
            return 2;
        }
        Settings.NotificationType = 1;
        Settings.DestFolder = Parser.value(Dest);
        QDir().mkpath(Settings.DestFolder);
        QDir().mkpath(QDir(Data).filePath(QStringLiteral("completed")));
        Detector.OnAddDownload = [&Manager](const TMedia& Media) { Manager.AddDownload(Media); };
    }
    QObject::connect(&Log, &TActivityLog::LogAdded, [](const QString& Text, int Kind) {
        const QByteArray Line = Text.toLocal8Bit() + '\n';
        std::fwrite(Line.constData(), 1, size_t(Line.size()), Kind == lkSuccess ? stdout : stderr);
    });

    TSnoopTCPData Snoop;
    Snoop.CaptureFile = Parser.positionalArguments().first();
    Snoop.OnCaptureTCPData = std::bind_front(&TMediaDetector::TCPDataCaptureTCPData, &Detector);
    // The end of the capture ends the run once no download is still running.
    QTimer Waiting;
    QObject::connect(&Waiting, &QTimer::timeout, [&Manager] {
        for (int Row = 0; Row < Manager.Downloads.rowCount(); ++Row)
            if (Manager.JobAt(Row)->Status == dsDownloading)
                return;
        QCoreApplication::quit();
    });
    Snoop.OnCaptureEnded = [&Waiting] { Waiting.start(50); };
    if (!Snoop.Open(true)) {
        std::fprintf(stderr, "corvela-cli read: %s\n", Snoop.LastError().toLocal8Bit().constData());
        return 1;
    }
    QCoreApplication::exec();
    Snoop.Close();
    std::fflush(stdout);
    int Failed = 0;
    for (int Row = 0; Row < Manager.Downloads.rowCount(); ++Row) {
        const TDownloadSettings* Job = Manager.JobAt(Row);
        std::fprintf(stderr, "%s: %s\n", Job->Media.DestFile.toLocal8Bit().constData(),
                     StatusWord(Job->Status).toLocal8Bit().constData());
        ++Failed;
    }
    return Failed == 0 ? 0 : 1;
}
