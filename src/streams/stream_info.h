#pragma once

#include "streams/dash_manifest.h"
#include "streams/hls_playlist.h"

#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QRegularExpression>
#include <QSet>
#include <QString>
#include <QUrl>

// One quality a stream offers: an HLS variant or a DASH video representation (or an audio one,
// for a stream without video).
struct TStreamQuality {
    int Width = 0;
    int Height = 0;
    qint64 Bandwidth = 0; // bits per second
    QString Codecs;
    QUrl Playlist;          // HLS: the variant's media playlist
    QString Id;             // DASH: the representation's id
    QString AudioGroup;     // HLS: the EXT-X-MEDIA group that carries its sound
    QString SubtitlesGroup; // HLS: the group of its subtitles
    int Segments = -1;      // -1 when not known
    double Duration = -1;   // seconds; -1 when not known

    // "1280×720, 2.5 Mbit/s", or the bandwidth alone.
    QString Label() const;
};

// A separate track: the audio renditions and representations, the subtitles.
struct TStreamTrack {
    QString Kind; // "audio" or "text"
    QString Language;
    QString Name;
    qint64 Bandwidth = 0;
    QString Codecs;
    QUrl Playlist; // HLS
    QString Id;    // DASH
    QString Group; // HLS
};

// What a stream offers, as the detection reports it and the person chooses from it.
struct TStreamInfo {
    enum TKind { skHls, skDash } Kind = skHls;
    QUrl Url; // the master playlist, the media playlist or the manifest
    bool Live = false;
    double Duration = -1; // seconds; -1 when not known (live)
    // Empty when the segments are in the clear; "AES-128", "SAMPLE-AES", … or "DRM".
    QString Encryption;
    QList<TStreamQuality> Qualities; // the best first
    QList<TStreamTrack> Audio;
    QList<TStreamTrack> Subtitles;

    QString KindName() const {
        return Kind == skHls ? QStringLiteral("HLS") : QStringLiteral("DASH");
    }
    // Bandwidth × length of the best quality and its sound, in bytes; -1 when not known.
    qint64 EstimatedSize() const;
    // "HLS, 1280×720, 2 qualities, 3:12" ("live" for a live stream; the encryption last).
    QString Summary() const;
    QJsonObject ToJson() const;

    // Whether Url is one of the stream's own resources: a playlist, a segment, an init segment
    // or a key, or, for the segments that a live stream adds later, a URL of their form.
    bool Claims(const QString& Url) const;

    // Filled by the builders below.
    QSet<QString> Members;           // keys of StreamUrlKey
    QList<QRegularExpression> Forms; // matched against the key
};

// The form in which URLs are compared: no fragment, no default port, lower case.
QString StreamUrlKey(const QString& Url);

// "3:12", "1:02:03".
QString StreamLength(double Seconds);

// A media playlist on its own: the stream a player fetched one quality of.
TStreamInfo StreamFromHlsMedia(const QUrl& Url, const THlsPlaylist& Media);
// A master playlist with the media playlists of its variants and renditions that could be read.
TStreamInfo StreamFromHlsMaster(const QUrl& Url, const THlsPlaylist& Master,
                                const QHash<QUrl, THlsPlaylist>& MediaPlaylists);
TStreamInfo StreamFromDash(const QUrl& Url, const TDashManifest& Manifest);
