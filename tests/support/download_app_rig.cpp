// The application object in a process of its own, for the tests that kill it at any moment:
//   download_app_rig FOLDER add URL   starts a download of URL (saved as FOLDER/dl/big.bin)
//   download_app_rig FOLDER resume    prints how the first line is listed at start, resumes it
// It keeps its data, settings and downloads in FOLDER, rewrites the state files every second and
// exits 0 once the download is complete.
#include "app/application.h"
#include "support/recording_ui.h"
#include "support/temp_places.h"

#include <QCoreApplication>
#include <QDir>
#include <QTimer>
#include <cstdio>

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

    if (Arguments[2] == QLatin1String("add") && Arguments.size() == 4) {
        TMedia Media;
        Media.Url = Arguments[3];
        Media.Host = QStringLiteral("127.0.0.1");
        Media.FileName = QStringLiteral("big");
        Media.Ext = QStringLiteral("bin");
        Media.Size = -1;
        Media.DestFile = Folder.filePath(QStringLiteral("dl/big.bin"));
        Manager.AddDownload(Media);
    } else if (Arguments[2] == QLatin1String("resume")) {
        const auto Status = [&Manager] {
            return Manager.Downloads.data(Manager.Downloads.index(0, TDownloadListModel::colStatus))
                .toString();
        };
        std::printf("listed: %s\n", qPrintable(Status()));
        std::fflush(stdout);
        Manager.Resume(0);
    } else {
        return 2;
    }
    QTimer Watch;
    QObject::connect(&Watch, &QTimer::timeout, [&Manager] {
        if (Manager.Downloads.rowCount() == 0)
            QCoreApplication::exit(0);
    });
    Watch.start(100);
    return QCoreApplication::exec();
}
