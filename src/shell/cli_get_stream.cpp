/*
 * Downloads one HLS or DASH stream from the command line. A TStreamProbe reads the playlist or
 * manifest, and its completion callback picks the quality, builds a TMedia and starts a
 * TStreamDownload whose pieces go to File.parts. Control lives in the Qt event loop run at the
 * end, and the probe's and download's callbacks end it through QCoreApplication::exit: 0 on
 * success, 1 for a failed read or download, 2 for an unknown quality and 130 after Ctrl+C. The
 * lambdas capture the function's locals by reference; those locals stay alive because every
 * callback fires inside exec. The interrupt handler shares Download and Interrupted with those
 * callbacks.
 */
#include "shell/cli_get_stream.h"

#include "downloads/stream_download.h"
#include "downloads/stream_probe.h"
#include "platform/interrupt_signal.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTimer>
#include <QUrl>
#include <cstdio>

namespace {
void Err(const QString& Text) {
    std::fprintf(stderr, "%s\n", Text.toLocal8Bit().constData());
}

// Joins every offered quality label with "; " for the message that rejects an unknown quality
// name.
QString Offered(const TStreamInfo& Stream) {
    QStringList Labels;
    for (const TStreamQuality& Quality : Stream.Qualities)
        Labels.append(Quality.Label());
    return Labels.join(QStringLiteral("; "));
}
} // namespace

bool IsStreamUrl(const QString& Url) {
    const QString Path = QUrl(Url).path().toLower();
    return Path.endsWith(QLatin1String(".m3u8")) || Path.endsWith(QLatin1String(".mpd"));
}

int RunGetStream(const QString& Url, const QString& File, const QString& Quality,
                 const TProxySettings& Proxy, bool Progress, int StopAfterSec) {
    TStreamCandidate Candidate;
    Candidate.Url = Url;
    // Only a path ending in .mpd is DASH; any other URL, .m3u8 included, is read as HLS. The query
    // is not part of path(), so "x.mpd?t=1" still counts as DASH.
    Candidate.Kind = QUrl(Url).path().toLower().endsWith(QLatin1String(".mpd"))
                         ? TStreamInfo::skDash
                         : TStreamInfo::skHls;
    TStreamProbe Probe(Candidate, Proxy);
    std::unique_ptr<TStreamDownload> Download;
    int Status = 1;
    bool Interrupted = false;
    Probe.OnDone = [&](TStreamProbe*, const std::optional<TStreamInfo>& Stream,
                       const QString& Why) {
        if (!Stream) {
            Err(QStringLiteral("Download failed: the stream cannot be read (%1)").arg(Why));
            QCoreApplication::exit(1);
            return;
        }
        const int Chosen = ChooseQuality(*Stream, Quality);
        // A negative index means Quality matched none of the offered qualities, which ends the run
        // with status 2 and the list of labels the stream does offer.
        if (Chosen < 0) {
            Err(QStringLiteral("corvela-cli get: no quality \"%1\"; the stream offers: %2")
                    .arg(Quality, Offered(*Stream)));
            QCoreApplication::exit(2);
            return;
        }
        Err(QStringLiteral("%1: %2, quality %3")
                .arg(Url, Stream->Summary(), Stream->Qualities[Chosen].Label()));
        TMedia Media;
        Media.Url = Url;
        Media.Stream = std::make_shared<const TStreamInfo>(*Stream);
        Media.QualityIndex = Chosen;
        Media.DestFile = File;
        // The piece directory sits beside the output, so out.mp4 gets out.mp4.parts, and running
        // the same command again finds the pieces there to resume.
        Download = std::make_unique<TStreamDownload>(Media, File + QStringLiteral(".parts"), Proxy);
        Download->OnLog = [](const QString& Text) { Err(Text); };
        Download->OnProgress = [&] {
            if (Progress)
                std::fprintf(stderr, "\r%lld of %lld segments, %.1f MB\033[K",
                             qint64(Download->PiecesDone()), qint64(Download->PieceCount()),
                             double(Download->BytesDone()) / 1024 / 1000);
        };
        Download->OnDone = [&](const QString& Failure) {
            if (Progress)
                std::fputc('\n', stderr);
            if (Failure.isEmpty()) {
                Err(QStringLiteral("%1: complete, %2 bytes").arg(File).arg(QFileInfo(File).size()));
                QCoreApplication::exit(0);
            } else if (Interrupted) {
                QCoreApplication::exit(130);
            } else {
                Err(QStringLiteral("Download failed: ") + Failure);
                QCoreApplication::exit(1);
            }
        };
        Download->Start();
        if (StopAfterSec > 0)
            QTimer::singleShot(StopAfterSec * 1000, Download.get(), [&] {
                if (Download->Recording())
                    Err(QStringLiteral("Recorded for %1 s: the recording stops").arg(StopAfterSec));
                Download->StopRecording();
            });
    };
    TInterruptSignal Interrupt([&] {
        // The first Ctrl+C ends a recording properly: what was offered is fetched and put
        // together. Otherwise (or the second time) the download pauses.
        if (Download && Download->Recording()) {
            Err(QStringLiteral("The recording stops: the segments offered so far are fetched and "
                               "put together (Ctrl+C again pauses)"));
            Download->StopRecording();
            return;
        }
        Interrupted = true;
        // Before the probe has finished there is no download yet, so Ctrl+C then only ends the
        // event loop.
        if (Download) {
            Download->Pause();
            Err(QStringLiteral("Paused: the segments written are in %1.parts; run the same "
                               "command again to resume.")
                    .arg(File));
        }
        QCoreApplication::exit(130);
    });
    Probe.Start();
    Status = QCoreApplication::exec();
    return Status;
}
