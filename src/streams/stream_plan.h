#pragma once

#include "streams/dash_manifest.h"
#include "streams/hls_playlist.h"
#include "streams/stream_info.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>

// One piece to fetch of a track: an init section or a segment, whole or a byte range, in the
// clear or encrypted with AES-128 (the key by its index in the plan's keys, the IV given).
struct TStreamPiece {
    QUrl Url;
    TByteRange Range;
    int Key = -1;
    QByteArray Iv;
    double Duration = 0;
    bool Init = false;
};

// One track of the file: its pieces in order, put one after another.
struct TPlanTrack {
    // "video" (with its sound when the stream has no separate track), "audio", or "text" (WebVTT
    // subtitles, saved beside the file)
    QString Kind;
    QString Language; // of subtitles
    QList<TStreamPiece> Pieces;
};

// What downloading a stream in one quality means: its tracks, the keys to fetch, or why it
// cannot be downloaded.
struct TStreamPlan {
    QList<TPlanTrack> Tracks;
    QList<QUrl> Keys;
    QString Refusal; // empty when it can be downloaded
    bool Live = false;
    double Duration = 0;
    double ReloadSeconds = 0; // how often a live playlist is read again

    qsizetype PieceCount() const;
    // The same for the same pieces (and only for them): a resume checks it against its journal.
    QByteArray Fingerprint() const;
};

// The quality of Stream that Wanted names: "best" (or empty), "worst", "HEIGHTp" (the best of
// that height), or a bandwidth in bits per second (the nearest); -1 when none fits.
int ChooseQuality(const TStreamInfo& Stream, const QString& Wanted);

// Adds the track of an HLS media playlist to Plan (its init sections, segments, keys).
void AddHlsTrack(TStreamPlan& Plan, const QString& Kind, const THlsPlaylist& Media,
                 const QString& Language = {});
// The DASH representation of the chosen video quality (by id), the best audio representation
// and the subtitles of each language, of the first period.
TStreamPlan PlanFromDash(const TDashManifest& Manifest, const QString& VideoId);
