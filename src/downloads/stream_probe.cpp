/*
 * Re-reads a stream candidate's playlist or manifest through TBodyFetch and turns it into a
 * TStreamInfo. Start arms the deadline and fetches the candidate's URL. FirstBodyRead parses the
 * answer as DASH or HLS; a master HLS playlist fans out into one fetch per distinct media
 * playlist, and MediaPlaylistRead counts those answers down in MediaPending. Finish is the one
 * exit shared by the timer, every failure and the last media answer.
 */
#include "downloads/stream_probe.h"

#include "downloads/body_fetch.h"

TStreamProbe::TStreamProbe(TStreamCandidate Candidate, const TProxySettings& Proxy, QObject* Parent)
    : QObject(Parent), Source(std::move(Candidate)), Proxy(Proxy) {
    Deadline.setSingleShot(true);
    // A timeout ends the probe with no stream; answers that arrive later still reach Finish, which
    // drops them.
    connect(&Deadline, &QTimer::timeout, this,
            [this] { Finish(std::nullopt, QStringLiteral("no answer in time")); });
}

TStreamProbe::~TStreamProbe() = default;

void TStreamProbe::Start() {
    Deadline.start(TimeoutMs);
    Fetch(QUrl(Source.Url), [this](const QUrl& Final, const QByteArray& Body, const QString& Why) {
        FirstBodyRead(Final, Body, Why);
    });
}

void TStreamProbe::Fetch(const QUrl& Url,
                         std::function<void(const QUrl&, const QByteArray&, const QString&)> Then) {
    // Each fetch is kept in Fetches for the life of the probe; MaxBytes caps every body at
    // MaxPlaylistBytes.
    auto Item = std::make_unique<TBodyFetch>(Url, Source.Session, Proxy);
    Item->MaxBytes = MaxPlaylistBytes;
    Item->Start(std::move(Then));
    Fetches.push_back(std::move(Item));
}

void TStreamProbe::FirstBodyRead(const QUrl& Final, const QByteArray& Fetched,
                                 const QString& FetchWhy) {
    QByteArray Body = Fetched;
    QUrl Base = Final;
    // A failed fetch falls back to the captured body, resolved against the candidate's URL since
    // there is no final URL; with no capture either, the fetch's own reason ends the probe.
    if (!FetchWhy.isEmpty()) {
        Body = CapturedBody ? CapturedBody(Source.Url) : QByteArray();
        Base = QUrl(Source.Url);
        if (Body.isEmpty()) {
            Finish(std::nullopt, FetchWhy);
            return;
        }
    }
    QString Why;
    if (Source.Kind == TStreamInfo::skDash) {
        const auto Manifest = ParseDashManifest(Body, Base, &Why);
        if (!Manifest)
            Finish(std::nullopt, Why);
        else
            Finish(StreamFromDash(QUrl(Source.Url), *Manifest), {});
        return;
    }
    const auto Playlist = ParseHlsPlaylist(Body, Base, &Why);
    if (!Playlist) {
        Finish(std::nullopt, Why);
        return;
    }
    if (!Playlist->IsMaster) {
        Finish(StreamFromHlsMedia(QUrl(Source.Url), *Playlist), {});
        return;
    }
    Master = *Playlist;
    MasterUrl = QUrl(Source.Url);
    // The qualities' and tracks' own playlists give the length, the encryption and the segments.
    QList<QUrl> Wanted;
    // Variants come first, then renditions that have a URI; duplicates are dropped, so two
    // qualities sharing one playlist cost one fetch.
    for (const THlsVariant& Variant : Master.Variants)
        if (!Wanted.contains(Variant.Uri))
            Wanted.append(Variant.Uri);
    for (const THlsRendition& Rendition : Master.Renditions)
        if (!Rendition.Uri.isEmpty() && !Wanted.contains(Rendition.Uri))
            Wanted.append(Rendition.Uri);
    // With 30 distinct URIs, only the first 24 are fetched and MediaPending starts at 24.
    Wanted = Wanted.mid(0, MaxMediaPlaylists);
    MediaPending = int(Wanted.size());
    if (MediaPending == 0) {
        Finish(StreamFromHlsMaster(MasterUrl, Master, {}), {});
        return;
    }
    for (const QUrl& Url : Wanted)
        Fetch(Url, [this, Url](const QUrl& Final, const QByteArray& MediaBody, const QString&) {
            MediaPlaylistRead(Url, Final, MediaBody);
        });
}

void TStreamProbe::MediaPlaylistRead(const QUrl& Url, const QUrl& Final,
                                     const QByteArray& Fetched) {
    // An empty answer is replaced by the capture when CapturedBody is set; captured links resolve
    // against the requested URL, fetched ones against the final URL after redirects.
    const bool FromCapture = Fetched.isEmpty() && CapturedBody;
    const QByteArray Body = FromCapture ? CapturedBody(Url.toString()) : Fetched;
    // A quality whose playlist cannot be read is still offered, without its length.
    if (const auto Media = ParseHlsPlaylist(Body, FromCapture ? Url : Final);
        Media && !Media->IsMaster)
        MediaPlaylists.insert(Url, *Media);
    // The count falls for every answer, parsed or not, so the last answer always finishes.
    if (--MediaPending == 0)
        Finish(StreamFromHlsMaster(MasterUrl, Master, MediaPlaylists), {});
}

void TStreamProbe::Finish(const std::optional<TStreamInfo>& Stream, const QString& Why) {
    // Done is set by the first call; any later call returns here, so OnDone runs once.
    if (std::exchange(Done, true))
        return;
    Deadline.stop();
    if (OnDone)
        OnDone(this, Stream, Why);
}
