/*
 * Builds a TStreamPlan, the ordered pieces of each track to fetch, from the playlists or manifest
 * of a stream, and chooses which quality to fetch. HLS tracks are appended one call at a time with
 * AddHlsTrack. Each call merges its live state, reload interval and duration into the plan and
 * shares one list of key URLs through Piece.Key. Protection that cannot be removed sets Refusal
 * instead of adding a track. ChooseQuality maps a request to an index into Stream.Qualities, and
 * Fingerprint condenses the piece list into a short hash.
 */
#include "streams/stream_plan.h"

#include <QCryptographicHash>
#include <QtEndian>

namespace {
const QString DrmRefusal =
    QStringLiteral("the stream is protected by DRM: its pieces cannot be put together into a file");
const QString SampleAesRefusal = QStringLiteral(
    "the stream is encrypted with SAMPLE-AES (the scheme of protected stores): Corvela can "
    "decrypt AES-128 streams only");

// The IV of a segment without its own: its media sequence number as a 128-bit big-endian value.
QByteArray SequenceIv(qint64 Sequence) {
    QByteArray Iv(16, '\0');
    // Only the low 8 bytes are written, so sequence 5 becomes fifteen zero bytes followed by 0x05.
    qToBigEndian<quint64>(quint64(Sequence), Iv.data() + 8);
    return Iv;
}

// Returns the representation with the highest bandwidth, the first one on a tie, or null for an
// empty list. The pointer refers into Reps.
const TDashRepresentation* Best(const QList<TDashRepresentation>& Reps) {
    const TDashRepresentation* Found = nullptr;
    for (const TDashRepresentation& Rep : Reps)
        if (!Found || Rep.Bandwidth > Found->Bandwidth)
            Found = &Rep;
    return Found;
}

void AddDashTrack(TStreamPlan& Plan, const QString& Kind, const TDashRepresentation& Rep,
                  const QString& Language = {}) {
    TPlanTrack Track;
    Track.Kind = Kind;
    Track.Language = Language;
    // An init section exists when either a URL or a byte range is given. Without its own URL it
    // sits in the first segment's file.
    if (!Rep.InitUri.isEmpty() || !Rep.InitRange.IsWhole()) {
        TStreamPiece Init;
        Init.Url = Rep.InitUri.isEmpty() && !Rep.Segments.isEmpty() ? Rep.Segments.first().Uri
                                                                    : Rep.InitUri;
        Init.Range = Rep.InitRange;
        Init.Init = true;
        Track.Pieces.append(Init);
    }
    for (const TDashSegment& Segment : Rep.Segments) {
        TStreamPiece Piece;
        Piece.Url = Segment.Uri;
        Piece.Range = Segment.Range;
        Piece.Duration = Segment.Duration;
        Track.Pieces.append(Piece);
    }
    // A SegmentBase representation is one file, its init section included: fetched whole.
    if (Track.Pieces.size() == 2 && Track.Pieces[0].Init && Track.Pieces[1].Range.IsWhole() &&
        Track.Pieces[0].Url == Track.Pieces[1].Url)
        Track.Pieces.removeFirst();
    Plan.Tracks.append(Track);
}
} // namespace

// Counts init sections as pieces alongside the segments.
qsizetype TStreamPlan::PieceCount() const {
    qsizetype Count = 0;
    for (const TPlanTrack& Track : Tracks)
        Count += Track.Pieces.size();
    return Count;
}

// Each piece's URL, offset and length are hashed together with each track's kind, in order, so any
// change to them, or to their order, gives a different value. Keys, IVs and durations are not part
// of the hash.
QByteArray TStreamPlan::Fingerprint() const {
    QCryptographicHash Hash(QCryptographicHash::Sha256);
    for (const TPlanTrack& Track : Tracks) {
        Hash.addData(Track.Kind.toUtf8() + '\n');
        for (const TStreamPiece& Piece : Track.Pieces)
            Hash.addData(Piece.Url.toString(QUrl::FullyEncoded).toUtf8() + ' ' +
                         QByteArray::number(Piece.Range.Offset) + ' ' +
                         QByteArray::number(Piece.Range.Length) + '\n');
    }
    // The result is the first 32 hex characters, which is 128 of the 256 bits.
    return Hash.result().toHex().left(32);
}

// Returns an index into Stream.Qualities, which is sorted best first, or -1 when nothing matches.
int ChooseQuality(const TStreamInfo& Stream, const QString& Wanted) {
    const QList<TStreamQuality>& Qualities = Stream.Qualities;
    if (Qualities.isEmpty())
        return -1;
    const QString Text = Wanted.trimmed().toLower();
    // An empty request or "best" returns 0, and "worst" returns the last index.
    if (Text.isEmpty() || Text == QLatin1String("best"))
        return 0;
    if (Text == QLatin1String("worst"))
        return int(Qualities.size() - 1);
    bool Number = false;
    if (Text.endsWith(u'p')) {
        // "720p" picks the first quality that is exactly 720 high. "abcp", or a height that is not
        // offered, gives -1 without trying a bandwidth match.
        const int Height = Text.chopped(1).toInt(&Number);
        for (qsizetype Index = 0; Number && Index < Qualities.size(); ++Index)
            if (Qualities[Index].Height == Height)
                return int(Index);
        return -1;
    }
    // Any other text must be a positive bandwidth in bits per second. It picks the nearest
    // quality, and on a tie the earlier, better one.
    const qint64 Bandwidth = Text.toLongLong(&Number);
    if (!Number || Bandwidth <= 0)
        return -1;
    int Nearest = 0;
    // For example, with bandwidths 5000000, 2500000 and 800000 and a request of 3000000, the
    // differences are 2000000, 500000 and 2200000, so index 1 is chosen.
    for (qsizetype Index = 1; Index < Qualities.size(); ++Index)
        if (qAbs(Qualities[Index].Bandwidth - Bandwidth) <
            qAbs(Qualities[Nearest].Bandwidth - Bandwidth))
            Nearest = int(Index);
    return Nearest;
}

void AddHlsTrack(TStreamPlan& Plan, const QString& Kind, const THlsPlaylist& Media,
                 const QString& Language) {
    TPlanTrack Track;
    Track.Kind = Kind;
    Track.Language = Language;
    // An init piece is emitted whenever the map index differs from the previous segment's, so maps
    // switching 0, 1, 0 yield three init pieces.
    int LastMap = -1;
    for (const THlsSegment& Segment : Media.Segments) {
        if (Segment.MapIndex >= 0 && Segment.MapIndex != LastMap) {
            // A new initialisation section (the first, or after a discontinuity).
            LastMap = Segment.MapIndex;
            TStreamPiece Init;
            Init.Url = Media.Maps[Segment.MapIndex].Uri;
            Init.Range = Media.Maps[Segment.MapIndex].Range;
            Init.Init = true;
            Track.Pieces.append(Init);
        }
        TStreamPiece Piece;
        Piece.Url = Segment.Uri;
        Piece.Range = Segment.Range;
        Piece.Duration = Segment.Duration;
        if (Segment.KeyIndex >= 0) {
            const THlsKey& Key = Media.Keys[Segment.KeyIndex];
            // On the first segment with an unsupported key the whole track is dropped: pieces
            // gathered so far, and the live, reload and duration updates below, are all skipped.
            if (Key.Method != QLatin1String("AES-128")) {
                Plan.Refusal = Key.Method == QLatin1String("SAMPLE-AES") ||
                                       Key.Method.startsWith(QLatin1String("SAMPLE-AES"))
                                   ? SampleAesRefusal
                                   : DrmRefusal;
                return;
            }
            if (!Key.KeyFormat.isEmpty() && Key.KeyFormat != QLatin1String("identity")) {
                Plan.Refusal = DrmRefusal;
                return;
            }
            // Segments that share a key URI share one entry in Plan.Keys, including across tracks.
            qsizetype KeyIndex = Plan.Keys.indexOf(Key.Uri);
            if (KeyIndex < 0) {
                Plan.Keys.append(Key.Uri);
                KeyIndex = Plan.Keys.size() - 1;
            }
            Piece.Key = int(KeyIndex);
            // An IV that is not exactly 16 bytes is ignored in favour of one derived from the
            // segment's sequence number.
            Piece.Iv = Key.Iv.size() == 16 ? Key.Iv : SequenceIv(Segment.Sequence);
        }
        Track.Pieces.append(Piece);
    }
    Plan.Live = Plan.Live || (!Media.EndList && Media.PlaylistType != QLatin1String("VOD"));
    // The last track added sets the reload interval, while the duration is the longest of all the
    // tracks.
    Plan.ReloadSeconds = Media.TargetDuration;
    Plan.Duration = qMax(Plan.Duration, Media.TotalDuration());
    Plan.Tracks.append(Track);
}

TStreamPlan PlanFromDash(const TDashManifest& Manifest, const QString& VideoId) {
    TStreamPlan Plan;
    Plan.Live = Manifest.Dynamic;
    // A dynamic manifest's length may be negative, and it is clamped to 0 here.
    Plan.Duration = qMax(0.0, Manifest.Duration);
    Plan.ReloadSeconds = Manifest.UpdatePeriod;
    if (Manifest.Periods.isEmpty()) {
        Plan.Refusal = QStringLiteral("the manifest has no period");
        return Plan;
    }
    const TDashRepresentation* Video = nullptr;
    QList<TDashRepresentation> Audio;
    QList<QPair<QString, const TDashRepresentation*>> Texts; // a language's best
    // Only the first period is planned. A protected set in it refuses the whole plan, even if that
    // set would not be chosen.
    for (const TDashAdaptationSet& Set : Manifest.Periods.first().AdaptationSets) {
        if (Set.Protected) {
            Plan.Refusal = DrmRefusal;
            return Plan;
        }
        if (Set.ContentType == QLatin1String("text") && !Set.Representations.isEmpty())
            Texts.append({Set.Language, Best(Set.Representations)});
        // The first video representation is used unless one has the id VideoId. When several
        // match, the last match wins.
        for (const TDashRepresentation& Rep : Set.Representations) {
            if (Set.ContentType == QLatin1String("audio"))
                Audio.append(Rep);
            else if (Set.ContentType == QLatin1String("video") && (!Video || Rep.Id == VideoId))
                Video = Rep.Id == VideoId || !Video ? &Rep : Video;
        }
    }
    // Sound points into the local Audio copy, so it is used only within this function. It starts
    // as the highest-bandwidth audio across all sets.
    const TDashRepresentation* Sound = Best(Audio);
    // With no video, VideoId names one of the audio qualities StreamFromDash offered, and that
    // representation replaces the best one.
    if (!Video) { // a stream of sound alone: the chosen audio representation
        for (const TDashRepresentation& Rep : Audio)
            if (Rep.Id == VideoId)
                Sound = &Rep;
    }
    // A chosen track without listed segments, such as one with only a media template, cannot be
    // fetched piece by piece, so it refuses the plan.
    for (const TDashRepresentation* Rep : {Video, Sound})
        if (Rep && Rep->Segments.isEmpty()) {
            Plan.Refusal = QStringLiteral("the manifest lists no segments to fetch");
            return Plan;
        }
    if (Video)
        AddDashTrack(Plan, QStringLiteral("video"), *Video);
    if (Sound)
        AddDashTrack(Plan, QStringLiteral("audio"), *Sound);
    for (const auto& [Language, Rep] : Texts)
        if (!Rep->Segments.isEmpty())
            AddDashTrack(Plan, QStringLiteral("text"), *Rep, Language);
    // Text tracks alone do not make a plan, so the plan is refused even when subtitle tracks were
    // added.
    if (!Video && !Sound)
        Plan.Refusal = QStringLiteral("the manifest offers neither video nor sound");
    return Plan;
}
