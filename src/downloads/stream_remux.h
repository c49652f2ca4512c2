#pragma once

#include <QString>
#include <QStringList>

// Puts the tracks of a stream together as one MP4 file without re-encoding: every audio and
// video stream of each track is copied with its timestamps (the file starts at 0). A track is
// the files of its pieces read one after another: TS segments, or an fMP4 init section and its
// fragments. Empty when Output was written whole, else the reason.
QString RemuxToMp4(const QList<QStringList>& Tracks, const QString& Output);
