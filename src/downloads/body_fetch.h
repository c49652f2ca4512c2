#pragma once

#include "detection/browser_session.h"
#include "settings/settings.h"
#include "streams/hls_playlist.h"

#include <QByteArray>
#include <QObject>
#include <QUrl>
#include <functional>

class THttpCli;

// Fetches one resource whole into memory (a playlist, a manifest, a key, a stream's segment), or
// one byte range of it: byte-exact (a body shorter or longer than its Content-Length or its range
// fails), at most MaxBytes. Then comes once, from the event loop, with where the fetch ended
// after redirects, the body, and the reason when it failed (Body then empty).
class TBodyFetch final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TBodyFetch)

public:
    using TThen =
        std::function<void(const QUrl& Final, const QByteArray& Body, const QString& Why)>;

    TBodyFetch(const QUrl& Url, const TBrowserSession& Session, const TProxySettings& Proxy,
               QObject* Parent = nullptr);
    ~TBodyFetch() override;

    TByteRange Range;
    qint64 MaxBytes = 4 << 20;
    int StallTimeoutSec = 10;
    // Reaching MaxBytes ends the fetch with the first MaxBytes bytes, not with a failure.
    bool KeepFirst = false;

    void Start(TThen Then);
    void Abort();
    // The body shares the process's speed limit.
    void LimitRate();

    // How the last fetch ended, for the decision to fetch again: a TConnectionCode, the HTTP
    // status, the Retry-After seconds (-1 without).
    int ConnectionCode() const { return Code; }
    int Status() const { return HttpStatus; }
    int RetryAfterSec() const { return RetryAfter; }
    // What has come so far of a fetch still running; empty unless it is answered with success.
    QByteArray Received() const;

private:
    void Done(int ConnectionEnd);

    std::unique_ptr<THttpCli> Client;
    QUrl Final;
    QByteArray Body;
    bool TooLarge = false;
    bool Enough = false;
    TThen Next;
    int Code = 0;
    int HttpStatus = 0;
    int RetryAfter = -1;
};
