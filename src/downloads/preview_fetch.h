#pragma once

#include "detection/media.h"
#include "settings/settings.h"
#include "streams/stream_plan.h"

#include <QByteArray>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>

class TBodyFetch;

// Fetches what a popup's preview plays, through Corvela's own client: with the media's session
// (the browser's cookies and headers), the proxy and the trusted CAs of the downloads, so that
// the player never waits on the network. A file gives its first bytes; a stream the first
// segment of its lowest quality, after its init section, in the clear. Ends with OnDone once,
// from the event loop: the bytes, or none and the reason.
class TPreviewFetch final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TPreviewFetch)

public:
    TPreviewFetch(TMedia Media, TProxySettings Proxy, QObject* Parent = nullptr);
    ~TPreviewFetch() override;

    // Not to delete the fetch in it (deleteLater instead).
    std::function<void(const QByteArray& Bytes, const QString& Why)> OnDone;
    void Start();

    // The first bytes of a file that a preview plays.
    static constexpr qint64 HeadBytes = 3 << 20;
    // A preview that has nothing by then shows none; a file's preview plays what has come.
    static constexpr int DeadlineMs = 5000;

private:
    void Fetch(const QUrl& Url, TByteRange Range, qint64 MaxBytes,
               std::function<void(const QUrl& Final, const QByteArray& Body)> Then);
    void PlaylistRead(const QUrl& Final, const QByteArray& Body);
    void FetchPiece(qsizetype Index);
    void Finish(const QByteArray& Bytes, const QString& Why);
    void DeadlinePassed();

    TMedia Media;
    TProxySettings Proxy;
    std::unique_ptr<TBodyFetch> Current;
    QTimer Deadline;
    TStreamPlan Plan;
    QList<TStreamPiece> Pieces; // a stream's: its init section (when any), then its first segment
    QByteArray Joined;
    QHash<int, QByteArray> Keys;
    bool Done = false;
};
