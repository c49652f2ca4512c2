#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

// A piece of a resource: Length bytes from Offset; Length -1 for the whole resource.
struct TByteRange {
    qint64 Offset = 0;
    qint64 Length = -1;
    bool IsWhole() const { return Length < 0; }
};

// One EXT-X-KEY: how the segments after it are encrypted.
struct THlsKey {
    QString Method; // "NONE", "AES-128", "SAMPLE-AES", …
    QUrl Uri;
    QByteArray Iv; // 16 bytes when the tag gave one
    QString KeyFormat;
};

// One EXT-X-MAP: the initialisation section of the segments after it.
struct THlsMap {
    QUrl Uri;
    TByteRange Range;
};

struct THlsSegment {
    QUrl Uri;
    double Duration = 0; // seconds
    TByteRange Range;
    qint64 Sequence = 0;
    int KeyIndex = -1; // into Keys; -1: not encrypted
    int MapIndex = -1; // into Maps
    bool Discontinuity = false;
};

// EXT-X-STREAM-INF: one quality of a master playlist.
struct THlsVariant {
    QUrl Uri;
    qint64 Bandwidth = 0; // bits per second
    qint64 AverageBandwidth = 0;
    int Width = 0;
    int Height = 0;
    double FrameRate = 0;
    QString Codecs;
    QString AudioGroup;
    QString SubtitlesGroup;
};

// EXT-X-MEDIA: an alternative rendition (a separate audio track, subtitles).
struct THlsRendition {
    QString Type; // "AUDIO", "VIDEO", "SUBTITLES", "CLOSED-CAPTIONS"
    QString GroupId;
    QString Name;
    QString Language;
    bool IsDefault = false;
    QUrl Uri; // empty when the rendition is in the variant's own segments
};

// A master playlist (Variants, Renditions) or a media playlist (the rest).
struct THlsPlaylist {
    bool IsMaster = false;
    QList<THlsVariant> Variants;
    QList<THlsRendition> Renditions;

    double TargetDuration = 0;
    qint64 MediaSequence = 0;
    QString PlaylistType; // "VOD", "EVENT" or empty
    bool EndList = false;
    bool IFramesOnly = false;
    QList<THlsSegment> Segments;
    QList<THlsKey> Keys;
    QList<THlsMap> Maps;

    double TotalDuration() const;
};

// Reads an HLS playlist; relative URIs are resolved against Base. Nothing, with the reason in
// *Error, when the text is no playlist (it must begin with #EXTM3U) or breaks a limit: at most
// MaxHlsEntries segments or variants.
std::optional<THlsPlaylist> ParseHlsPlaylist(const QByteArray& Text, const QUrl& Base,
                                             QString* Error = nullptr);

constexpr qsizetype MaxHlsEntries = 200000;
