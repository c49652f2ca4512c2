/*
 * Runs one preview as a chain of single TBodyFetch requests. Fetch replaces the previous request
 * and calls the next step only while nothing has finished. A file needs one request for its first
 * bytes. For a stream, the lowest quality's playlist or manifest is read first. PlaylistRead then
 * picks one segment and its init section into Pieces, and FetchPiece walks them, getting any key
 * first and appending clear bodies to Joined. Finish is the only exit, and Done turns later
 * callbacks, the deadline and repeated calls into no-ops.
 */
#include "downloads/preview_fetch.h"

#include "downloads/aes128.h"
#include "downloads/body_fetch.h"
#include "downloads/stream_probe.h"

TPreviewFetch::TPreviewFetch(TMedia AMedia, TProxySettings AProxy, QObject* Parent)
    : QObject(Parent), Media(std::move(AMedia)), Proxy(std::move(AProxy)) {
    // It is one-shot: Start arms it and Finish stops it. If it fires first, DeadlinePassed ends
    // the preview with whatever is available.
    Deadline.setSingleShot(true);
    Deadline.setInterval(DeadlineMs);
    connect(&Deadline, &QTimer::timeout, this, &TPreviewFetch::DeadlinePassed);
}

TPreviewFetch::~TPreviewFetch() = default;

void TPreviewFetch::Start() {
    Deadline.start();
    const TStreamInfo* Stream = Media.Stream.get();
    if (!Stream) {
        Fetch(QUrl(Media.Url), {}, HeadBytes,
              [this](const QUrl&, const QByteArray& Body) { Finish(Body, {}); });
        return;
    }
    if (Stream->Qualities.isEmpty()) {
        Finish({}, QStringLiteral("the stream offers nothing to play"));
        return;
    }
    // The lowest quality: the first to come, and the preview is small.
    const TStreamQuality& Lowest = Stream->Qualities.last();
    const QUrl Playlist = Stream->Kind == TStreamInfo::skHls && !Lowest.Playlist.isEmpty()
                              ? Lowest.Playlist
                              : Stream->Url;
    Fetch(Playlist, {}, TStreamProbe::MaxPlaylistBytes,
          [this](const QUrl& Final, const QByteArray& Body) { PlaylistRead(Final, Body); });
}

void TPreviewFetch::Fetch(const QUrl& Url, TByteRange Range, qint64 MaxBytes,
                          std::function<void(const QUrl& Final, const QByteArray& Body)> Then) {
    // The previous fetch may be running the very callback that led here, so it is deleted later
    // rather than at once.
    if (Current)
        Current.release()->deleteLater();
    Current = std::make_unique<TBodyFetch>(Url, Media.Session, Proxy);
    Current->Range = Range;
    Current->MaxBytes = MaxBytes;
    Current->KeepFirst = !Media.Stream;
    Current->Start([this, Then = std::move(Then)](const QUrl& Final, const QByteArray& Body,
                                                  const QString& Why) {
        // A callback that arrives after Finish, from the deadline or an earlier error, is dropped.
        if (Done)
            return;
        if (!Why.isEmpty())
            Finish({}, Why);
        else
            Then(Final, Body);
    });
}

void TPreviewFetch::PlaylistRead(const QUrl& Final, const QByteArray& Body) {
    const TStreamInfo& Stream = *Media.Stream;
    QString Why;
    if (Stream.Kind == TStreamInfo::skDash) {
        if (const auto Manifest = ParseDashManifest(Body, Final, &Why))
            Plan = PlanFromDash(*Manifest, Stream.Qualities.last().Id);
    } else if (const auto Playlist = ParseHlsPlaylist(Body, Final, &Why)) {
        if (Playlist->IsMaster)
            Why = QStringLiteral("a master playlist where a quality's was expected");
        else
            AddHlsTrack(Plan, QStringLiteral("video"), *Playlist);
    }
    if (Why.isEmpty())
        Why = Plan.Refusal;
    // An empty plan, or a first track with no pieces, leaves nothing to play.
    if (Why.isEmpty() && (Plan.Tracks.isEmpty() || Plan.Tracks[0].Pieces.isEmpty()))
        Why = QStringLiteral("the stream lists no segment");
    if (!Why.isEmpty()) {
        Finish({}, Why);
        return;
    }
    // The init section the first segment needs, then that segment.
    const QList<TStreamPiece>& Track = Plan.Tracks[0].Pieces;
    // For example, the pieces [init A, init B, segment 1, segment 2] give Pieces {init B, segment
    // 1}. A track without init sections gives {segment 1}.
    for (const TStreamPiece& Piece : Track) {
        if (!Piece.Init) {
            Pieces.append(Piece);
            break;
        }
        Pieces = {Piece}; // the last init section before the segment is the one it needs
    }
    FetchPiece(0);
}

void TPreviewFetch::FetchPiece(qsizetype Index) {
    // Past the last piece, the joined clear bytes are the result.
    if (Index == Pieces.size()) {
        Finish(Joined, {});
        return;
    }
    const TStreamPiece& Piece = Pieces[Index];
    // Each key index is fetched once and cached in Keys. The same Index is then tried again, and
    // this time it reaches the segment fetch.
    if (Piece.Key >= 0 && !Keys.contains(Piece.Key)) {
        Fetch(Plan.Keys[Piece.Key], {}, 1024, [this, Index](const QUrl&, const QByteArray& Key) {
            Keys.insert(Pieces[Index].Key, Key);
            FetchPiece(Index);
        });
        return;
    }
    Fetch(Piece.Url, Piece.Range, HeadBytes * 4,
          [this, Index](const QUrl&, const QByteArray& Body) {
              const TStreamPiece& Piece = Pieces[Index];
              if (Piece.Key < 0) {
                  Joined += Body;
              } else if (const auto Clear = DecryptAes128Cbc(Body, Keys[Piece.Key], Piece.Iv)) {
                  Joined += *Clear;
              } else {
                  Finish({}, QStringLiteral("a segment could not be decrypted"));
                  return;
              }
              FetchPiece(Index + 1);
          });
}

void TPreviewFetch::DeadlinePassed() {
    // A file plays what has come of its first bytes; a stream's segment is of no use cut short.
    const QByteArray Some = !Media.Stream && Current ? Current->Received() : QByteArray();
    // With DeadlineMs 5000 and nothing received, the reason reads "nothing came within 5 s".
    Finish(Some, Some.isEmpty() ? QStringLiteral("nothing came within %1 s").arg(DeadlineMs / 1000)
                                : QString());
}

void TPreviewFetch::Finish(const QByteArray& Bytes, const QString& Why) {
    if (Done)
        return;
    Done = true;
    Deadline.stop();
    if (Current) {
        // The fetch is aborted before release so that no further callback runs. It is deleted
        // later because Finish can be called from within that fetch's own callback.
        Current->Abort();
        Current.release()->deleteLater();
    }
    // OnDone is called last, after Done is set and the timer and request are stopped, so a
    // callback that re-enters changes nothing.
    if (OnDone)
        OnDone(Bytes, Why);
}
