/*
 * Checks the settings and formats.ini end to end without a network. It loads them through a
 * TApplication, prints the formats table, and then feeds the detector one made-up HTTP request and
 * response between two documentation-range addresses. Both OnShowMedia and OnAddDownload set
 * Detected, so the status is 0 only when that exchange was recognised. A formats file that did not
 * load, or a table with no enabled format, exits with 1 before the exchange.
 */
#include "shell/cli_selfcheck.h"

#include "app/application.h"
#include "shell/terminal_ui.h"

#include <QCommandLineParser>
#include <QTextStream>

namespace {
// The address pair of the built-in exchange, from the documentation range.
constexpr uint32_t Desktop = 0xC6336402; // 198.51.100.2
constexpr uint32_t Server = 0xC6336401;  // 198.51.100.1

// Builds the response header: a 200 status, the format's Content-Type, the given Content-Length
// and Accept-Ranges, closed by the blank line. No body follows.
QByteArray ResponseFor(const TSupportedFormats& Format, qint64 Size) {
    return "HTTP/1.1 200 OK\r\nServer: nginx\r\nContent-Type: " + Format.ContentType.toUtf8() +
           "\r\nContent-Length: " + QByteArray::number(Size) + "\r\nAccept-Ranges: bytes\r\n\r\n";
}
} // namespace

int RunSelfCheck(const QStringList& Arguments) {
    QCommandLineParser Parser;
    Parser.setApplicationDescription(
        QStringLiteral("Loads the settings and the formats table and runs one HTTP exchange "
                       "through the media detection."));
    Parser.addHelpOption();
    const QCommandLineOption SettingsFile(QStringLiteral("settings"),
                                          QStringLiteral("Settings file to read (not written)."),
                                          QStringLiteral("FILE"));
    const QCommandLineOption FormatsFile(
        QStringLiteral("formats"), QStringLiteral("formats.ini to read."), QStringLiteral("FILE"));
    Parser.addOptions({SettingsFile, FormatsFile});
    Parser.process(Arguments);

    QTextStream Out(stdout);
    TTerminalUI UI;
    TApplicationPlaces Places;
    Places.Settings.StoreFile = Parser.value(SettingsFile);
    Places.FormatsFile = Parser.value(FormatsFile);
    Places.MakeFolders = false;
    TApplication App(UI, Places);
    App.Log.Follow([&Out](const QString& Text, int) { Out << "log: " << Text << Qt::endl; });
    Out << "settings: " << App.Settings->StoreFileName() << Qt::endl;
    Out << "formats: " << App.FormatsFile << Qt::endl;
    if (!App.FormatsLoaded)
        return 1;

    const TSettings& Settings = *App.Settings;
    int Position = 0;
    // Enabled formats are numbered 0, 1, 2 and so on in table order; a disabled format shows "-"
    // and does not take a number.
    for (const TSupportedFormats& Format : Settings.Formats) {
        Out << (Format.Use ? QString::number(Position++).rightJustified(3) : QStringLiteral("  -"))
            << "  " << Format.ContentType.leftJustified(28) << " ." << Format.Ext.leftJustified(6)
            << Format.Desc << Qt::endl;
    }
    if (Settings.Formats.isEmpty() || Settings.ContentTypes.isEmpty()) {
        Out << "no enabled format: nothing can be detected" << Qt::endl;
        return 1;
    }

    TMediaDetector& Detector = *App.Detector;
    bool Detected = false;
    // Both callbacks get the same lambda, so the check passes whichever notification mode the
    // settings choose.
    Detector.OnShowMedia = Detector.OnAddDownload = [&](const TMedia& Media) {
        Detected = true;
        Out << "media: " << Media.FileName << '.' << Media.Ext << ", " << Media.Format.Desc << ", "
            << Media.Size << " bytes" << Qt::endl;
    };
    // This is the Desktop address, so the request below counts as sent by this machine.
    Detector.SetOwnIP(QStringLiteral("198.51.100.2"));
    Detector.DetectionActive = true;
    // The first enabled format supplies both the extension in the request path and the
    // Content-Type in the response.
    const TSupportedFormats& First = *std::find_if(Settings.Formats.begin(), Settings.Formats.end(),
                                                   [](auto& F) { return F.Use; });
    const QByteArray Request = "GET /media/selfcheck." + First.Ext.toUtf8() +
                               " HTTP/1.1\r\nHost: 198.51.100.1\r\nUser-Agent: curl\r\n\r\n";
    // The request goes from Desktop port 40000 to Server port 80, and the response comes back on
    // the reversed pair.
    Detector.HandleSegment(Desktop, Server, 40000, 80, Request);
    // The claimed size is at least 5 MiB and at least the configured minimum, so the size filter
    // cannot reject it. A minimum of 8000 KB gives max(5242880, 8192000) = 8192000 bytes.
    const qint64 Size = std::max<qint64>(5 * 1024 * 1024, qint64(Settings.MinFileSize) * 1024);
    Detector.HandleSegment(Server, Desktop, 80, 40000, ResponseFor(First, Size));
    Out << (Detected ? "self-check passed" : "self-check FAILED: the exchange was not detected")
        << Qt::endl;
    return Detected ? 0 : 1;
}
