/*
 * Builds small media files by running ffmpeg on synthetic lavfi inputs. Both public functions go
 * through Ffmpeg, which creates the target folder first and counts a run as successful only when
 * it exits normally with code 0 within a minute.
 */
#include "support/media_files.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace {
bool Ffmpeg(const QString& File, const QStringList& Arguments) {
    QDir().mkpath(QFileInfo(File).path());
    QProcess Run;
    Run.start(QStringLiteral("ffmpeg"),
              QStringList{"-loglevel", "error", "-y"} + Arguments + QStringList{File});
    return Run.waitForFinished(60000) && Run.exitStatus() == QProcess::NormalExit &&
           Run.exitCode() == 0;
}

QString Tone(int Seconds) {
    return QStringLiteral("sine=frequency=440:duration=%1").arg(Seconds);
}
} // namespace

bool MakeVideo(const QString& File, int Seconds) {
    return Ffmpeg(File, {"-f", "lavfi", "-i",
                         QStringLiteral("testsrc=duration=%1:size=320x240:rate=25").arg(Seconds),
                         "-f", "lavfi", "-i", Tone(Seconds), "-c:v", "libx264", "-pix_fmt",
                         "yuv420p", "-c:a", "aac", "-shortest"});
}

bool MakeSound(const QString& File, int Seconds) {
    return Ffmpeg(File, {"-f", "lavfi", "-i", Tone(Seconds), "-c:a", "libmp3lame"});
}
