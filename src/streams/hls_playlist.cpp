/*
 * Reads an HLS playlist line by line into one THlsPlaylist, which holds either variants and
 * renditions or segments, never both. Tags before a URI line are collected in the Next* variables
 * and applied to the segment or variant that line creates; keys and maps instead stay in force for
 * every later segment through their indexes into Keys and Maps. URIs are resolved against Base,
 * and entries are capped at MaxHlsEntries.
 */
#include "streams/hls_playlist.h"

#include <QHash>
#include <cmath>

namespace {
// An attribute list: NAME=VALUE pairs separated by commas; a quoted value may hold commas.
QHash<QByteArray, QByteArray> ParseAttributes(QByteArrayView Text) {
    QHash<QByteArray, QByteArray> Attributes;
    qsizetype At = 0;
    while (At < Text.size()) {
        const qsizetype Equals = Text.indexOf('=', At);
        // Text after the last pair that has no '=' is ignored.
        if (Equals < 0)
            break;
        // Names are trimmed and uppercased so lookups use uppercase keys; a later duplicate name
        // replaces the earlier one.
        const QByteArray Name = Text.sliced(At, Equals - At).trimmed().toByteArray().toUpper();
        qsizetype ValueStart = Equals + 1;
        QByteArray Value;
        // A quoted value runs to the next quote, or to the end when unclosed, and anything between
        // that quote and the next comma is skipped. E.g. URI="a,b",IV=0x1 gives URI a,b and IV
        // 0x1.
        if (ValueStart < Text.size() && Text[ValueStart] == '"') {
            const qsizetype Close = Text.indexOf('"', ValueStart + 1);
            const qsizetype End = Close < 0 ? Text.size() : Close;
            Value = Text.sliced(ValueStart + 1, End - ValueStart - 1).toByteArray();
            const qsizetype Comma = Text.indexOf(',', End);
            At = Comma < 0 ? Text.size() : Comma + 1;
        } else {
            const qsizetype Comma = Text.indexOf(',', ValueStart);
            const qsizetype End = Comma < 0 ? Text.size() : Comma;
            Value = Text.sliced(ValueStart, End - ValueStart).trimmed().toByteArray();
            At = End + 1;
        }
        Attributes.insert(Name, Value);
    }
    return Attributes;
}

QString Text(const QByteArray& Bytes) {
    return QString::fromUtf8(Bytes);
}

// A duration in seconds: a finite number that is not negative; 0 otherwise.
double Seconds(QByteArrayView Value) {
    bool Ok = false;
    const double Number = Value.trimmed().toDouble(&Ok);
    return Ok && std::isfinite(Number) && Number >= 0 ? Number : 0;
}

// A negative or unreadable count gives 0.
qint64 Count(QByteArrayView Value) {
    bool Ok = false;
    const qint64 Number = Value.trimmed().toLongLong(&Ok);
    return Ok && Number >= 0 ? Number : 0;
}

// "LENGTH[@OFFSET]"; without an offset the range follows Previous when it is of the same URI.
std::optional<TByteRange> ParseByteRange(QByteArrayView Value, std::optional<TByteRange> Previous) {
    // E.g. "1000@500" gives offset 500 and length 1000; "1000" after a range at 500 of length 1000
    // starts at 1500.
    const qsizetype AtSign = Value.indexOf('@');
    bool Ok = false;
    TByteRange Range;
    Range.Length = Value.first(AtSign < 0 ? Value.size() : AtSign).trimmed().toLongLong(&Ok);
    if (!Ok || Range.Length < 0)
        return std::nullopt;
    if (AtSign >= 0) {
        Range.Offset = Value.sliced(AtSign + 1).trimmed().toLongLong(&Ok);
        if (!Ok || Range.Offset < 0)
            return std::nullopt;
    } else if (Previous) {
        Range.Offset = Previous->Offset + Previous->Length;
    }
    return Range;
}

// "0x" and 32 hexadecimal digits.
QByteArray ParseIv(const QByteArray& Value) {
    if (!Value.startsWith("0x") && !Value.startsWith("0X"))
        return {};
    QByteArray Digits = Value.mid(2);
    if (Digits.size() > 32 || Digits.isEmpty())
        return {};
    // Fewer than 32 digits are padded on the left with zeros, e.g. 0x1 becomes fifteen zero bytes
    // followed by 01.
    Digits = Digits.rightJustified(32, '0');
    const QByteArray Iv = QByteArray::fromHex(Digits);
    // Converting back to hex must give the digits again, so any character that is not a hex digit
    // yields an empty IV.
    return Iv.size() == 16 && Iv.toHex().compare(Digits, Qt::CaseInsensitive) == 0 ? Iv
                                                                                   : QByteArray();
}

// Sets *Error only when a place for it was given.
bool Fail(QString* Error, const QString& Why) {
    if (Error)
        *Error = Why;
    return false;
}
} // namespace

// The sum of the EXTINF durations; a segment without one adds 0.
double THlsPlaylist::TotalDuration() const {
    double Total = 0;
    for (const THlsSegment& Segment : Segments)
        Total += Segment.Duration;
    return Total;
}

std::optional<THlsPlaylist> ParseHlsPlaylist(const QByteArray& Input, const QUrl& Base,
                                             QString* Error) {
    QByteArrayView Body(Input);
    // A leading UTF-8 byte order mark is dropped so the first line can be compared with #EXTM3U.
    if (Body.startsWith("\xEF\xBB\xBF"))
        Body = Body.sliced(3);
    THlsPlaylist Playlist;
    // Lines are split on LF only; trimming each line also drops the CR of CRLF text.
    const QList<QByteArray> Lines = Body.toByteArray().split('\n');
    if (Lines.isEmpty() || !Lines.first().trimmed().startsWith("#EXTM3U")) {
        Fail(Error, QStringLiteral("not a playlist: it does not begin with #EXTM3U"));
        return std::nullopt;
    }

    // What the tags before a URI line say about it.
    double NextDuration = 0;
    bool NextDiscontinuity = false;
    std::optional<TByteRange> NextRange;
    bool NextRangeHasOffset = false;
    std::optional<THlsVariant> NextVariant;
    // The last byte range of each URI, for ranges that give no offset.
    QUrl LastRangeUri;
    std::optional<TByteRange> LastRange;
    int KeyIndex = -1;
    int MapIndex = -1;
    qint64 Sequence = 0;
    bool SequenceSet = false;

    // Starts after the #EXTM3U line, which was checked above.
    for (qsizetype Number = 1; Number < Lines.size(); ++Number) {
        const QByteArray Line = Lines[Number].trimmed();
        if (Line.isEmpty())
            continue;
        if (!Line.startsWith('#')) {
            const QUrl Uri = Base.resolved(QUrl(Text(Line)));
            // A URI line right after EXT-X-STREAM-INF is a variant; any other is a segment.
            if (NextVariant) {
                NextVariant->Uri = Uri;
                Playlist.Variants.append(*NextVariant);
                NextVariant.reset();
            } else {
                // The sequence is read when the first segment appears, so EXT-X-MEDIA-SEQUENCE
                // counts only if it comes before the first URI line. E.g. a sequence of 100
                // numbers the segments 100, 101, 102 and so on.
                if (!SequenceSet) {
                    Sequence = Playlist.MediaSequence;
                    SequenceSet = true;
                }
                THlsSegment Segment;
                Segment.Uri = Uri;
                Segment.Duration = NextDuration;
                Segment.Sequence = Sequence++;
                Segment.KeyIndex = KeyIndex;
                Segment.MapIndex = MapIndex;
                Segment.Discontinuity = NextDiscontinuity;
                if (NextRange) {
                    // A range without offset continues the previous one only for the same URI; for
                    // another URI it starts at 0.
                    if (!NextRangeHasOffset && LastRangeUri != Uri)
                        NextRange->Offset = 0; // a range without offset follows its own URI only
                    Segment.Range = *NextRange;
                    LastRangeUri = Uri;
                    LastRange = NextRange;
                }
                Playlist.Segments.append(Segment);
                NextDuration = 0;
                NextDiscontinuity = false;
                NextRange.reset();
            }
            // Segments and variants count together against the cap.
            if (Playlist.Segments.size() + Playlist.Variants.size() > MaxHlsEntries) {
                Fail(Error, QStringLiteral("more than %1 entries").arg(MaxHlsEntries));
                return std::nullopt;
            }
            continue;
        }
        const qsizetype Colon = Line.indexOf(':');
        const QByteArray Tag = Colon < 0 ? Line : Line.first(Colon);
        const QByteArrayView Value =
            Colon < 0 ? QByteArrayView() : QByteArrayView(Line).sliced(Colon + 1);
        if (Tag == "#EXTINF") {
            const qsizetype Comma = Value.indexOf(',');
            // The duration is the part before the comma; the title after it is not kept.
            NextDuration = Seconds(Comma < 0 ? Value : Value.first(Comma));
        } else if (Tag == "#EXT-X-TARGETDURATION") {
            Playlist.TargetDuration = Seconds(Value);
        } else if (Tag == "#EXT-X-MEDIA-SEQUENCE") {
            Playlist.MediaSequence = Count(Value);
        } else if (Tag == "#EXT-X-PLAYLIST-TYPE") {
            Playlist.PlaylistType = Text(Value.trimmed().toByteArray());
        } else if (Tag == "#EXT-X-ENDLIST") {
            Playlist.EndList = true;
        } else if (Tag == "#EXT-X-I-FRAMES-ONLY") {
            Playlist.IFramesOnly = true;
        } else if (Tag == "#EXT-X-DISCONTINUITY") {
            NextDiscontinuity = true;
        } else if (Tag == "#EXT-X-BYTERANGE") {
            // The offset is taken from the last range whatever its URI; the URI line then resets
            // it to 0 if the URI differs.
            NextRange = ParseByteRange(Value, LastRange);
            NextRangeHasOffset = Value.contains('@');
        } else if (Tag == "#EXT-X-KEY") {
            const auto Attributes = ParseAttributes(Value);
            THlsKey Key;
            Key.Method = Text(Attributes.value("METHOD")).toUpper();
            if (Attributes.contains("URI"))
                Key.Uri = Base.resolved(QUrl(Text(Attributes.value("URI"))));
            Key.Iv = ParseIv(Attributes.value("IV"));
            Key.KeyFormat = Text(Attributes.value("KEYFORMAT"));
            // METHOD=NONE, or no method at all, ends encryption for the segments that follow; any
            // other key is kept and its index applies to every later segment until the next
            // EXT-X-KEY.
            if (Key.Method == QLatin1String("NONE") || Key.Method.isEmpty()) {
                KeyIndex = -1;
            } else {
                Playlist.Keys.append(Key);
                KeyIndex = int(Playlist.Keys.size() - 1);
            }
        } else if (Tag == "#EXT-X-MAP") {
            const auto Attributes = ParseAttributes(Value);
            THlsMap Map;
            Map.Uri = Base.resolved(QUrl(Text(Attributes.value("URI"))));
            // An unreadable BYTERANGE gives a default range instead of failing the playlist.
            if (Attributes.contains("BYTERANGE"))
                Map.Range = ParseByteRange(Attributes.value("BYTERANGE"), std::nullopt)
                                .value_or(TByteRange{});
            Playlist.Maps.append(Map);
            MapIndex = int(Playlist.Maps.size() - 1);
        } else if (Tag == "#EXT-X-STREAM-INF") {
            // Either STREAM-INF or MEDIA marks the playlist as a master, which the final check
            // holds against any segments.
            Playlist.IsMaster = true;
            const auto Attributes = ParseAttributes(Value);
            THlsVariant Variant;
            Variant.Bandwidth = Count(Attributes.value("BANDWIDTH"));
            Variant.AverageBandwidth = Count(Attributes.value("AVERAGE-BANDWIDTH"));
            const QByteArray Resolution = Attributes.value("RESOLUTION").toLower();
            const qsizetype X = Resolution.indexOf('x');
            // RESOLUTION such as 1920x1080; each side is capped at 1048576.
            if (X > 0) {
                Variant.Width = int(qMin<qint64>(Count(Resolution.first(X)), 1 << 20));
                Variant.Height = int(qMin<qint64>(Count(Resolution.mid(X + 1)), 1 << 20));
            }
            // Read through Seconds, so an unreadable or negative frame rate becomes 0.
            Variant.FrameRate = Seconds(Attributes.value("FRAME-RATE"));
            Variant.Codecs = Text(Attributes.value("CODECS"));
            Variant.AudioGroup = Text(Attributes.value("AUDIO"));
            Variant.SubtitlesGroup = Text(Attributes.value("SUBTITLES"));
            // Held until the next URI line; another STREAM-INF before it replaces this one.
            NextVariant = Variant;
        } else if (Tag == "#EXT-X-MEDIA") {
            Playlist.IsMaster = true;
            const auto Attributes = ParseAttributes(Value);
            THlsRendition Rendition;
            Rendition.Type = Text(Attributes.value("TYPE")).toUpper();
            Rendition.GroupId = Text(Attributes.value("GROUP-ID"));
            Rendition.Name = Text(Attributes.value("NAME"));
            Rendition.Language = Text(Attributes.value("LANGUAGE"));
            Rendition.IsDefault = Attributes.value("DEFAULT").toUpper() == "YES";
            if (Attributes.contains("URI"))
                Rendition.Uri = Base.resolved(QUrl(Text(Attributes.value("URI"))));
            Playlist.Renditions.append(Rendition);
            // Renditions are capped on their own, apart from segments and variants.
            if (Playlist.Renditions.size() > MaxHlsEntries) {
                Fail(Error, QStringLiteral("more than %1 entries").arg(MaxHlsEntries));
                return std::nullopt;
            }
        }
        // Other tags (and comments) say nothing the detection needs.
    }
    // A playlist that holds both variants and segments is refused rather than read as either.
    if (Playlist.IsMaster && !Playlist.Segments.isEmpty()) {
        Fail(Error, QStringLiteral("a playlist that holds both qualities and segments"));
        return std::nullopt;
    }
    return Playlist;
}
