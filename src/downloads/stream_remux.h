#pragma once

#include <QString>
#include <QStringList>

// Puts the tracks of a stream together as one MP4 file without re-encoding: every audio and
// video stream of each input (a TS file, or an fMP4 file of an init section and its segments) is
// copied with its timestamps. Empty when Output was written whole, else the reason.
QString RemuxToMp4(const QStringList& Inputs, const QString& Output);
