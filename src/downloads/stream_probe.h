#pragma once

#include "detection/stream_candidate.h"
#include "settings/settings.h"
#include "streams/stream_info.h"

#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

class TBodyFetch;

// Reads a stream's playlist or manifest again, with the request's own headers, and for a master
// playlist the media playlists of its qualities and tracks; a body that cannot be fetched is
// taken from the capture when the capture saw it whole. Ends with OnDone exactly once, from the
// event loop.
class TStreamProbe final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TStreamProbe)

public:
    TStreamProbe(TStreamCandidate Candidate, const TProxySettings& Proxy,
                 QObject* Parent = nullptr);
    ~TStreamProbe() override;

    // The body of a playlist seen whole on the wire; empty when none was.
    std::function<QByteArray(const QString& Url)> CapturedBody;
    // The stream, or nothing and the reason.
    std::function<void(TStreamProbe* Sender, const std::optional<TStreamInfo>& Stream,
                       const QString& Why)>
        OnDone;

    void Start();
    const TStreamCandidate& Candidate() const { return Source; }

    // Media playlists read for one master playlist, at most.
    static constexpr int MaxMediaPlaylists = 24;
    // A playlist larger than this is refused.
    static constexpr qint64 MaxPlaylistBytes = 4 << 20;
    // The whole reading ends in failure after this long.
    static constexpr int TimeoutMs = 20000;

private:
    void
    Fetch(const QUrl& Url,
          std::function<void(const QUrl& Final, const QByteArray& Body, const QString& Why)> Then);
    void FirstBodyRead(const QUrl& Final, const QByteArray& Body, const QString& Why);
    void MediaPlaylistRead(const QUrl& Url, const QUrl& Final, const QByteArray& Body);
    void Finish(const std::optional<TStreamInfo>& Stream, const QString& Why);

    TStreamCandidate Source;
    TProxySettings Proxy;
    std::vector<std::unique_ptr<TBodyFetch>> Fetches;
    THlsPlaylist Master;
    QUrl MasterUrl;
    QHash<QUrl, THlsPlaylist> MediaPlaylists;
    int MediaPending = 0;
    bool Done = false;
    QTimer Deadline;
};
