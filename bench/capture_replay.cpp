// Replays a capture file through the whole capture path: read, decode, hand-off to the main
// thread, detection. Standard output: the "Media detected" lines; standard error: the figures.
//   capture_replay FILE --own-ip A.B.C.D [--direct] [--formats FILE]
// --direct delivers on the capture thread (the detection then hands each payload over itself).
#include "capture/snoop.h"
#include "detection/media_detector.h"
#include "quiet_ui.h"
#include "settings/activity_log.h"
#include "settings/debug_log.h"
#include "settings/settings.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdio>

namespace {} // namespace

int main(int argc, char** argv) {
    QCoreApplication App(argc, argv);
    QCommandLineParser Parser;
    Parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("pcap or pcapng file"));
    const QCommandLineOption OwnIP(QStringLiteral("own-ip"), QStringLiteral("this machine"),
                                   QStringLiteral("A.B.C.D"));
    const QCommandLineOption Direct(QStringLiteral("direct"),
                                    QStringLiteral("deliver on the capture thread"));
    const QCommandLineOption FormatsFile(QStringLiteral("formats"), QStringLiteral("formats.ini"),
                                         QStringLiteral("FILE"),
                                         QStringLiteral(CORVELA_FORMATS_FILE));
    Parser.addOptions({OwnIP, Direct, FormatsFile});
    Parser.process(App);
    if (Parser.positionalArguments().size() != 1)
        Parser.showHelp(2);

    QTemporaryDir Store;
    TQuietUI UI;
    TActivityLog Log;
    TDebugLog DebugLog;
    TSettings Settings(UI, {Store.filePath(QStringLiteral("settings.ini")), Store.path(), {}});
    if (!Settings.LoadFormats(Parser.value(FormatsFile)))
        return 1;
    TMediaDetector Detector(Settings, Log, DebugLog);
    Detector.SetOwnIP(Parser.value(OwnIP));
    Detector.DetectionActive = true;
    QTextStream Out(stdout);
    QObject::connect(&Log, &TActivityLog::LogAdded,
                     [&Out](const QString& Text, int) { Out << Text << '\n'; });

    TSnoopTCPData Snoop;
    Snoop.CaptureFile = Parser.positionalArguments().first();
    Snoop.ThreadSafe = !Parser.isSet(Direct);
    qint64 Payloads = 0;
    Snoop.OnCaptureTCPData = [&](QObject* Sender, PPCAP_PKTHDR Header, PETH_HDR Eth, PIP_HDR Ip,
                                 PTCP_HDR Tcp, const char* Data, int32_t Length) {
        ++Payloads;
        Detector.TCPDataCaptureTCPData(Sender, Header, Eth, Ip, Tcp, Data, Length);
    };
    QElapsedTimer Clock;
    Clock.start();
    Snoop.OnCaptureEnded = [&] { App.quit(); };
    if (!Snoop.Open(true)) {
        std::fprintf(stderr, "%s\n", Snoop.LastError().toLocal8Bit().constData());
        return 1;
    }
    App.exec();
    Snoop.Close();
    // With --direct the last payloads may still wait in the queue.
    QCoreApplication::processEvents();
    const double Seconds = Clock.elapsed() / 1000.0;
    Out.flush();
    std::fprintf(stderr, "%lld payloads in %.3f s (%.2f M/s), %lld media\n", Payloads, Seconds,
                 Payloads / Seconds / 1e6, qint64(Log.Entries().size()));
    return 0;
}
