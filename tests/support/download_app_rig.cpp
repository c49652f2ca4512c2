// The application object in a process of its own, for the tests that kill it at any moment:
//   download_app_rig FOLDER add URL   starts a download of URL (saved as FOLDER/dl/big.bin; a
//                                     stream's .m3u8 or .mpd is read first, and saved as
//                                     FOLDER/dl/big.mp4 in its best quality)
//   download_app_rig FOLDER resume    prints how the first line is listed at start, resumes it
//   download_app_rig FOLDER watch auto|notify [hold]
//                                     detection on the loopback device (this machine 127.0.0.1)
//                                     in that mode; every line listed at start is resumed; each
//                                     popup is counted ("popups: N"), and the detection's stream
//                                     work told as it comes and goes ("stream work: busy|idle");
//                                     with hold it ends only once its standard input has ended too
// It keeps its data, settings and downloads in FOLDER, rewrites the state files every second and
// exits 0 once its downloads are complete.
#include "app/application.h"
#include "downloads/stream_probe.h"
#include "support/recording_ui.h"
#include "support/temp_places.h"

#include <QCoreApplication>
#include <QDir>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdio>
#include <optional>
#include <unistd.h>

int main(int argc, char** argv) {
    QCoreApplication Qt(argc, argv);
    const QStringList Arguments = Qt.arguments();
    if (Arguments.size() < 3)
        return 2;
    const QDir Folder(Arguments[1]);
    TRecordingUI UI;
    TApplication App(UI, PlacesIn(Folder.path()));
    TDownloadManager& Manager = *App.Manager;
    Manager.CheckpointMs = 1000;
    App.Log.Follow(
        [](const QString& Text, int) { std::fprintf(stderr, "%s\n", qPrintable(Text)); });

    std::unique_ptr<TStreamProbe> Probe;
    if (Arguments[2] == QLatin1String("add") && Arguments.size() == 4) {
        TMedia Media;
        Media.Url = Arguments[3];
        Media.Host = QStringLiteral("127.0.0.1");
        Media.FileName = QStringLiteral("big");
        Media.Ext = QStringLiteral("bin");
        Media.Size = -1;
        Media.DestFile = Folder.filePath(QStringLiteral("dl/big.bin"));
        if (!Media.Url.endsWith(QLatin1String(".m3u8")) &&
            !Media.Url.endsWith(QLatin1String(".mpd"))) {
            Manager.AddDownload(Media);
        } else {
            TStreamCandidate Candidate;
            Candidate.Url = Media.Url;
            Candidate.Kind = Media.Url.endsWith(QLatin1String(".mpd")) ? TStreamInfo::skDash
                                                                       : TStreamInfo::skHls;
            Probe = std::make_unique<TStreamProbe>(Candidate, TProxySettings{});
            Probe->OnDone = [&Manager, Media](TStreamProbe*,
                                              const std::optional<TStreamInfo>& Stream,
                                              const QString& Why) mutable {
                if (!Stream) {
                    std::fprintf(stderr, "stream not read: %s\n", qPrintable(Why));
                    QCoreApplication::exit(4);
                    return;
                }
                Media.Stream = std::make_shared<const TStreamInfo>(*Stream);
                Media.Ext = QStringLiteral("mp4");
                Media.DestFile.replace(QLatin1String(".bin"), QLatin1String(".mp4"));
                Manager.AddDownload(Media);
            };
            Probe->Start();
        }
    } else if (Arguments[2] == QLatin1String("resume")) {
        const auto Status = [&Manager] {
            return Manager.Downloads.data(Manager.Downloads.index(0, TDownloadListModel::colStatus))
                .toString();
        };
        std::printf("listed: %s\n", qPrintable(Status()));
        std::fflush(stdout);
        Manager.Resume(0);
    } else if (Arguments[2] == QLatin1String("watch") && Arguments.size() >= 4) {
        App.LocalIP.HostName = [] { return QStringLiteral("rig"); };
        App.LocalIP.ResolveIPv4 = [](const QString&) { return QStringList{"127.0.0.1"}; };
        App.LocalIP.DefaultRouteInterface = [] { return QString(); };
        App.LocalIP.Adapters = [] { return QList<TAdapterInfo>{}; };
        App.Settings->AdapterIndex = int(App.Control->AdapterNames().indexOf(QStringLiteral("lo")));
        App.Settings->PcapTimeOut = 50;
        App.SetNotificationMode(Arguments[3] == QLatin1String("auto") ? 1 : 0);
        App.FirstActivation();
        if (!App.Control->DetectionActive())
            return 3;
        for (int Row = 0; Row < Manager.Downloads.rowCount(); ++Row)
            Manager.Resume(Row);
        std::printf("watching\n");
        std::fflush(stdout);
    } else {
        return 2;
    }
    bool InputEnded = Arguments.value(4) != QLatin1String("hold");
    QSocketNotifier Input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&Input, &QSocketNotifier::activated, [&] {
        char Byte;
        if (read(STDIN_FILENO, &Byte, 1) <= 0) {
            InputEnded = true;
            Input.setEnabled(false);
        }
    });
    qsizetype Popups = 0;
    std::optional<bool> StreamWork;
    bool HadLines =
        Manager.Downloads.rowCount() > 0 || (Arguments[2] != QLatin1String("watch") && !Probe);
    QTimer Watch;
    QObject::connect(&Watch, &QTimer::timeout, [&] {
        if (UI.Shown.size() != Popups) {
            Popups = UI.Shown.size();
            std::printf("popups: %lld\n", qint64(Popups));
            std::fflush(stdout);
        }
        if (const bool Busy = App.Detector->StreamWorkPending(); StreamWork != Busy) {
            StreamWork = Busy;
            std::printf("stream work: %s\n", Busy ? "busy" : "idle");
            std::fflush(stdout);
        }
        HadLines = HadLines || Manager.Downloads.rowCount() > 0;
        if (HadLines && Manager.Downloads.rowCount() == 0 && InputEnded) {
            std::printf("complete\n"); // a kill from here on comes after the work was done
            std::fflush(stdout);
            QCoreApplication::exit(0);
        }
    });
    Watch.start(100);
    return QCoreApplication::exec();
}
