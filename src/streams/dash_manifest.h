#pragma once

#include "streams/hls_playlist.h"

#include <QList>
#include <QString>
#include <QUrl>
#include <optional>

struct TDashSegment {
    QUrl Uri;
    TByteRange Range;
    double Duration = 0; // seconds; 0 when the manifest does not say
};

struct TDashRepresentation {
    QString Id;
    qint64 Bandwidth = 0; // bits per second
    int Width = 0;
    int Height = 0;
    QString Codecs;
    QString MimeType;
    QUrl InitUri; // empty when the segments carry their own initialisation
    TByteRange InitRange;
    QList<TDashSegment> Segments; // empty when they cannot be listed (a live template)
    // The segment template with its base resolved, $RepresentationID$ and $Bandwidth$ filled
    // in; $Number$ and $Time$ stay. Empty for listed segments.
    QString MediaTemplate;
};

struct TDashAdaptationSet {
    QString ContentType; // "video", "audio", "text", or what the manifest says
    QString Language;
    bool Protected = false; // a ContentProtection element: DRM
    QList<TDashRepresentation> Representations;
};

struct TDashPeriod {
    QString Id;
    double Start = 0;     // seconds
    double Duration = -1; // seconds; -1 when unknown
    QList<TDashAdaptationSet> AdaptationSets;
};

struct TDashManifest {
    bool Dynamic = false;     // type="dynamic": live
    double Duration = -1;     // mediaPresentationDuration in seconds; -1 when absent
    double UpdatePeriod = -1; // minimumUpdatePeriod in seconds
    QList<TDashPeriod> Periods;

    // The sum of the periods' durations; -1 when one is unknown.
    double TotalDuration() const;
};

// An ISO 8601 duration ("PT3M12.5S", "P1DT2H") in seconds; nothing when it cannot be read.
std::optional<double> ParseIsoDuration(QStringView Text);

// Reads a DASH manifest (an MPD); relative URLs are resolved against Base and the BaseURL
// elements of each level. Nothing, with the reason in *Error, when the text is not XML, has no MPD
// root, or breaks a limit (at most MaxDashElements elements, MaxDashSegments segments in all).
std::optional<TDashManifest> ParseDashManifest(const QByteArray& Text, const QUrl& Base,
                                               QString* Error = nullptr);

constexpr qsizetype MaxDashElements = 100000;
constexpr qsizetype MaxDashSegments = 200000;
