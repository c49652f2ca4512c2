/*
 * Turns parsed HLS playlists and DASH manifests into a TStreamInfo that lists the stream's
 * qualities, audio and subtitle tracks, length, live state and encryption, and that can tell
 * whether a URL belongs to the stream. Each builder starts from the top URL, records every
 * playlist, segment, init section and key URL it can find as a normalised key in Members, and adds
 * regular expressions to Forms for URLs that will only appear later. Claims checks a URL against
 * both. The remaining methods only format the collected data for display or JSON.
 */
#include "streams/stream_info.h"

#include <QJsonArray>
#include <algorithm>
#include <cmath>

namespace {
// The extensions of the pieces that players fetch beside a playlist.
const QStringList SegmentExtensions{
    QStringLiteral("ts"),   QStringLiteral("m4s"),  QStringLiteral("mp4"),
    QStringLiteral("m4a"),  QStringLiteral("m4v"),  QStringLiteral("aac"),
    QStringLiteral("mp3"),  QStringLiteral("vtt"),  QStringLiteral("webvtt"),
    QStringLiteral("cmfv"), QStringLiteral("cmfa"), QStringLiteral("key")};

TStreamQuality QualityOf(int Width, int Height, qint64 Bandwidth, const QString& Codecs) {
    TStreamQuality Quality;
    Quality.Width = Width;
    Quality.Height = Height;
    Quality.Bandwidth = Bandwidth;
    Quality.Codecs = Codecs;
    return Quality;
}

// Orders qualities best first: the taller picture wins, and bandwidth breaks a tie, so 1080p at 3
// Mbit/s sorts above 720p at 6 Mbit/s.
bool Better(const TStreamQuality& A, const TStreamQuality& B) {
    if (A.Height != B.Height)
        return A.Height > B.Height;
    return A.Bandwidth > B.Bandwidth;
}

// An empty URL, such as a missing EXT-X-MAP or key URI, adds nothing, so the empty key never lands
// in Members.
void AddMember(TStreamInfo& Stream, const QUrl& Url) {
    if (!Url.isEmpty())
        Stream.Members.insert(StreamUrlKey(Url.toString(QUrl::FullyEncoded)));
}

// Any segment-like name in the folder of a media playlist: the segments a live playlist adds.
void AddFolderForm(TStreamInfo& Stream, const QUrl& Playlist) {
    const QString Key = StreamUrlKey(Playlist.toString(QUrl::FullyEncoded));
    const QString Folder = Key.left(Key.lastIndexOf(u'/') + 1);
    // A key with no slash makes lastIndexOf return -1, so left(0) yields an empty folder, and no
    // form is added, since that form would match any segment name at all.
    if (Folder.isEmpty())
        return;
    Stream.Forms.append(QRegularExpression(
        u'^' + QRegularExpression::escape(Folder) + QStringLiteral("[^/?]*\\.(") +
        SegmentExtensions.join(u'|') + QStringLiteral(")(\\?.*)?$")));
}

// Adds everything one media playlist fetches to Members and folds its key methods and live state
// into the stream. Several playlists can feed one stream, so these flags only ever move one way.
void AddMediaPlaylist(TStreamInfo& Stream, const THlsPlaylist& Media) {
    for (const THlsSegment& Segment : Media.Segments)
        AddMember(Stream, Segment.Uri);
    for (const THlsMap& Map : Media.Maps)
        AddMember(Stream, Map.Uri);
    for (const THlsKey& Key : Media.Keys) {
        AddMember(Stream, Key.Uri);
        // The first method seen is taken, and any method other than AES-128 replaces it. So a
        // SAMPLE-AES key is kept even if an AES-128 key comes after it.
        if (Stream.Encryption.isEmpty() || Key.Method != QLatin1String("AES-128"))
            Stream.Encryption = Key.Method;
    }
    // A playlist without EXT-X-ENDLIST counts as live unless it declares itself VOD. One live
    // playlist makes the whole stream live.
    if (!Media.EndList && Media.PlaylistType != QLatin1String("VOD"))
        Stream.Live = true;
}

// For example 2500000 gives "2.5 Mbit/s" and 799600 gives (799600+500)/1000 = "800 kbit/s". Values
// just under a million round to "1000 kbit/s".
QString Bitrate(qint64 Bandwidth) {
    if (Bandwidth >= 1000000)
        return QString::number(double(Bandwidth) / 1e6, 'f', 1) + QStringLiteral(" Mbit/s");
    return QString::number((Bandwidth + 500) / 1000) + QStringLiteral(" kbit/s");
}

QJsonObject TrackJson(const TStreamTrack& Track) {
    QJsonObject Object{{QStringLiteral("kind"), Track.Kind},
                       {QStringLiteral("language"), Track.Language},
                       {QStringLiteral("name"), Track.Name},
                       {QStringLiteral("codecs"), Track.Codecs},
                       {QStringLiteral("bandwidth"), Track.Bandwidth}};
    if (!Track.Playlist.isEmpty())
        Object.insert(QStringLiteral("playlist"), Track.Playlist.toString(QUrl::FullyEncoded));
    if (!Track.Id.isEmpty())
        Object.insert(QStringLiteral("id"), Track.Id);
    return Object;
}
} // namespace

// Invalid text cannot be normalised, so it is only lowercased. Both Members and the Forms are
// built from these keys, so every URL must pass through here before it is compared.
QString StreamUrlKey(const QString& Text) {
    QUrl Url(Text);
    if (!Url.isValid())
        return Text.toLower();
    Url = Url.adjusted(QUrl::RemoveFragment);
    const QString Scheme = Url.scheme().toLower();
    if ((Scheme == QLatin1String("http") && Url.port() == 80) ||
        (Scheme == QLatin1String("https") && Url.port() == 443))
        Url.setPort(-1);
    // The whole URL, path and query included, is lowercased. Two URLs that differ only in case
    // therefore share one key.
    return Url.toString(QUrl::FullyEncoded).toLower();
}

QString StreamLength(double Seconds) {
    // The value is rounded to whole seconds and negatives become 0. For example 3723.4 gives 3723,
    // which is shown as "1:02:03", while 192 gives "3:12" and -5 gives "0:00".
    const qint64 Whole = qint64(std::llround(qMax(0.0, Seconds)));
    const QString Tail =
        QStringLiteral("%1:%2").arg((Whole / 60) % 60).arg(Whole % 60, 2, 10, QLatin1Char('0'));
    if (Whole < 3600)
        return Tail;
    return QStringLiteral("%1:%2:%3")
        .arg(Whole / 3600)
        .arg((Whole / 60) % 60, 2, 10, QLatin1Char('0'))
        .arg(Whole % 60, 2, 10, QLatin1Char('0'));
}

// The size is shown only when both dimensions are positive. With neither size nor bandwidth the
// label is "default".
QString TStreamQuality::Label() const {
    QString Text = Width > 0 && Height > 0
                       ? QString::number(Width) + QChar(0x00D7) + QString::number(Height)
                       : QString();
    if (Bandwidth > 0)
        Text += (Text.isEmpty() ? QString() : QStringLiteral(", ")) + Bitrate(Bandwidth);
    return Text.isEmpty() ? QStringLiteral("default") : Text;
}

qint64 TStreamInfo::EstimatedSize() const {
    // The estimate uses the first quality, which is the best once the builders have sorted. An
    // unknown or live length, no qualities or a zero bandwidth all give -1.
    if (Duration <= 0 || Qualities.isEmpty() || Qualities.first().Bandwidth <= 0)
        return -1;
    qint64 Bandwidth = Qualities.first().Bandwidth;
    // A DASH video representation carries no sound; an HLS variant's bandwidth counts its own.
    if (Kind == skDash && !Audio.isEmpty() && Qualities.first().Height > 0)
        Bandwidth += std::max_element(Audio.cbegin(), Audio.cend(),
                                      [](const TStreamTrack& A, const TStreamTrack& B) {
                                          return A.Bandwidth < B.Bandwidth;
                                      })
                         ->Bandwidth;
    // Bits per second times seconds, divided by 8. For example 2000000 bps over 60 s gives
    // 15000000 bytes.
    return qint64(double(Bandwidth) * Duration / 8);
}

QString TStreamInfo::Summary() const {
    QStringList Parts{KindName()};
    if (!Qualities.isEmpty() && Qualities.first().Height > 0)
        Parts.append(QString::number(Qualities.first().Width) + QChar(0x00D7) +
                     QString::number(Qualities.first().Height));
    // A stream is described as having at least one quality, even when Qualities is empty.
    const qsizetype Count = qMax<qsizetype>(1, Qualities.size());
    Parts.append(QString::number(Count) +
                 (Count == 1 ? QStringLiteral(" quality") : QStringLiteral(" qualities")));
    // Live takes precedence, and any length of zero or more is printed. Only a negative Duration
    // reads "length unknown".
    Parts.append(Live            ? QStringLiteral("live")
                 : Duration >= 0 ? StreamLength(Duration)
                                 : QStringLiteral("length unknown"));
    if (!Encryption.isEmpty())
        Parts.append(Encryption);
    return Parts.join(QStringLiteral(", "));
}

QJsonObject TStreamInfo::ToJson() const {
    QJsonArray QualityList;
    for (const TStreamQuality& Quality : Qualities) {
        QJsonObject Object{{QStringLiteral("width"), Quality.Width},
                           {QStringLiteral("height"), Quality.Height},
                           {QStringLiteral("bandwidth"), Quality.Bandwidth},
                           {QStringLiteral("codecs"), Quality.Codecs}};
        if (!Quality.Playlist.isEmpty())
            Object.insert(QStringLiteral("playlist"),
                          Quality.Playlist.toString(QUrl::FullyEncoded));
        if (!Quality.Id.isEmpty())
            Object.insert(QStringLiteral("id"), Quality.Id);
        if (!Quality.AudioGroup.isEmpty())
            Object.insert(QStringLiteral("audio_group"), Quality.AudioGroup);
        if (Quality.Segments >= 0)
            Object.insert(QStringLiteral("segments"), Quality.Segments);
        QualityList.append(Object);
    }
    QJsonArray AudioList, TextList;
    for (const TStreamTrack& Track : Audio)
        AudioList.append(TrackJson(Track));
    for (const TStreamTrack& Track : Subtitles)
        TextList.append(TrackJson(Track));
    return {{QStringLiteral("kind"), KindName()},
            {QStringLiteral("url"), Url.toString(QUrl::FullyEncoded)},
            {QStringLiteral("live"), Live},
            {QStringLiteral("duration"), Duration},
            {QStringLiteral("encryption"), Encryption},
            {QStringLiteral("estimated_size"), EstimatedSize()},
            {QStringLiteral("qualities"), QualityList},
            {QStringLiteral("audio"), AudioList},
            {QStringLiteral("subtitles"), TextList}};
}

// An exact member is checked first. Only after that are the forms tried, each on the normalised
// key.
bool TStreamInfo::Claims(const QString& Url) const {
    const QString Key = StreamUrlKey(Url);
    if (Members.contains(Key))
        return true;
    for (const QRegularExpression& Form : Forms)
        if (Form.match(Key).hasMatch())
            return true;
    return false;
}

// A lone media playlist becomes a stream with one quality, which has no size or bandwidth because
// a media playlist carries neither.
TStreamInfo StreamFromHlsMedia(const QUrl& Url, const THlsPlaylist& Media) {
    TStreamInfo Stream;
    Stream.Url = Url;
    AddMember(Stream, Url);
    AddFolderForm(Stream, Url);
    AddMediaPlaylist(Stream, Media);
    TStreamQuality Quality;
    Quality.Playlist = Url;
    Quality.Segments = int(Media.Segments.size());
    Quality.Duration = Media.TotalDuration();
    Stream.Qualities.append(Quality);
    // For a live playlist the summed segment durations only describe the current window, so the
    // stream's length is marked unknown.
    Stream.Duration = Stream.Live ? -1 : Quality.Duration;
    return Stream;
}

TStreamInfo StreamFromHlsMaster(const QUrl& Url, const THlsPlaylist& Master,
                                const QHash<QUrl, THlsPlaylist>& MediaPlaylists) {
    TStreamInfo Stream;
    Stream.Url = Url;
    AddMember(Stream, Url);
    // Registers a variant or rendition playlist and, if its text was read, everything it fetches.
    // It returns a pointer into MediaPlaylists, which stays valid only as long as that hash does,
    // or null.
    const auto Include = [&](const QUrl& Playlist) {
        AddMember(Stream, Playlist);
        AddFolderForm(Stream, Playlist);
        const auto Found = MediaPlaylists.constFind(Playlist);
        if (Found != MediaPlaylists.cend())
            AddMediaPlaylist(Stream, *Found);
        return Found != MediaPlaylists.cend() ? &*Found : nullptr;
    };
    for (const THlsVariant& Variant : Master.Variants) {
        TStreamQuality Quality =
            QualityOf(Variant.Width, Variant.Height, Variant.Bandwidth, Variant.Codecs);
        Quality.Playlist = Variant.Uri;
        Quality.AudioGroup = Variant.AudioGroup;
        Quality.SubtitlesGroup = Variant.SubtitlesGroup;
        // Segment count and duration are known only for variants whose media playlist was read;
        // the rest keep -1.
        if (const THlsPlaylist* Media = Include(Variant.Uri)) {
            Quality.Segments = int(Media->Segments.size());
            Quality.Duration = Media->TotalDuration();
        }
        // The same playlist listed twice (another codec label) is one quality.
        if (std::none_of(
                Stream.Qualities.cbegin(), Stream.Qualities.cend(),
                [&](const TStreamQuality& Known) { return Known.Playlist == Quality.Playlist; }))
            Stream.Qualities.append(Quality);
    }
    // Closed captions and video renditions are skipped. A rendition without a URI is still listed,
    // because its sound or text lies in the variant's own segments.
    for (const THlsRendition& Rendition : Master.Renditions) {
        if (Rendition.Type != QLatin1String("AUDIO") &&
            Rendition.Type != QLatin1String("SUBTITLES"))
            continue;
        TStreamTrack Track;
        Track.Kind = Rendition.Type == QLatin1String("AUDIO") ? QStringLiteral("audio")
                                                              : QStringLiteral("text");
        Track.Language = Rendition.Language;
        Track.Name = Rendition.Name;
        Track.Playlist = Rendition.Uri;
        Track.Group = Rendition.GroupId;
        if (!Rendition.Uri.isEmpty())
            Include(Rendition.Uri);
        (Track.Kind == QLatin1String("audio") ? Stream.Audio : Stream.Subtitles).append(Track);
    }
    // A stable sort keeps the master's order among qualities that compare equal.
    std::stable_sort(Stream.Qualities.begin(), Stream.Qualities.end(), Better);
    // The stream takes the length of the best quality whose media playlist was read.
    for (const TStreamQuality& Quality : Stream.Qualities)
        if (Quality.Duration >= 0) {
            Stream.Duration = Quality.Duration;
            break;
        }
    // This runs after the loop because any included playlist may have marked the stream live.
    if (Stream.Live)
        Stream.Duration = -1;
    return Stream;
}

TStreamInfo StreamFromDash(const QUrl& Url, const TDashManifest& Manifest) {
    TStreamInfo Stream;
    Stream.Kind = TStreamInfo::skDash;
    Stream.Url = Url;
    Stream.Live = Manifest.Dynamic;
    Stream.Duration = Manifest.Dynamic ? -1 : Manifest.Duration;
    AddMember(Stream, Url);
    QList<TStreamQuality> AudioOnly;
    // The first period decides what is offered; the later ones (ads, chapters) follow its choice.
    for (qsizetype Index = 0; Index < Manifest.Periods.size(); ++Index) {
        // Every period and representation adds its URLs to Members, so segments of ad or chapter
        // periods are claimed too.
        for (const TDashAdaptationSet& Set : Manifest.Periods[Index].AdaptationSets) {
            // Any protected set, in any period, marks the stream as DRM.
            if (Set.Protected)
                Stream.Encryption = QStringLiteral("DRM");
            for (const TDashRepresentation& Rep : Set.Representations) {
                AddMember(Stream, Rep.InitUri);
                for (const TDashSegment& Segment : Rep.Segments)
                    AddMember(Stream, Segment.Uri);
                if (!Rep.MediaTemplate.isEmpty()) {
                    // The template is normalised like every URL, so "$Number$" arrives lowercased
                    // and escaped as "\$number\$", which is what the pattern below matches.
                    QString Form = QRegularExpression::escape(StreamUrlKey(Rep.MediaTemplate));
                    // The escaped "$Number$" or "$Number%05d$" stands for digits.
                    static const QRegularExpression Identifier(
                        QStringLiteral("\\\\\\$(number|time)(\\\\%[0-9a-z]*)?\\\\\\$"));
                    // For example "seg-$Number%05d$.m4s" becomes a form matching "seg-00042.m4s".
                    Form.replace(Identifier, QStringLiteral("[0-9]+"));
                    Stream.Forms.append(QRegularExpression(u'^' + Form + u'$'));
                }
                if (Index > 0)
                    continue;
                TStreamQuality Quality =
                    QualityOf(Rep.Width, Rep.Height, Rep.Bandwidth, Rep.Codecs);
                Quality.Id = Rep.Id;
                // A template with no listed segments cannot be counted, so -1 marks the count as
                // unknown rather than zero.
                Quality.Segments = Rep.Segments.isEmpty() && !Rep.MediaTemplate.isEmpty()
                                       ? -1
                                       : int(Rep.Segments.size());
                if (Set.ContentType == QLatin1String("video")) {
                    Stream.Qualities.append(Quality);
                } else if (Set.ContentType == QLatin1String("audio") ||
                           Set.ContentType == QLatin1String("text")) {
                    TStreamTrack Track;
                    Track.Kind = Set.ContentType;
                    Track.Language = Set.Language;
                    Track.Bandwidth = Rep.Bandwidth;
                    Track.Codecs = Rep.Codecs;
                    Track.Id = Rep.Id;
                    (Set.ContentType == QLatin1String("audio") ? Stream.Audio : Stream.Subtitles)
                        .append(Track);
                    // Each audio representation is also kept as a quality, in case the first
                    // period has no video set at all.
                    if (Set.ContentType == QLatin1String("audio"))
                        AudioOnly.append(Quality);
                }
            }
        }
    }
    // A stream of sound alone offers its audio representations as the qualities.
    if (Stream.Qualities.isEmpty())
        Stream.Qualities = AudioOnly;
    // Better sorts by height and then bandwidth, so audio-only qualities, which have height 0, end
    // up ordered by bandwidth.
    std::stable_sort(Stream.Qualities.begin(), Stream.Qualities.end(), Better);
    return Stream;
}
