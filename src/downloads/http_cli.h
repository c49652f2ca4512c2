#pragma once

#include "detection/browser_session.h"
#include "downloads/download_errors.h"
#include "downloads/request_codes.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <curl/curl.h>
#include <exception>
#include <functional>

enum THttpAuthType { httpAuthNone, httpAuthBasic, httpAuthNtlm };

// The "bytes FIRST-LAST/TOTAL" of a Content-Range header; Valid false when absent or unreadable,
// and for the "bytes */TOTAL" of a refused range, which gives Total alone.
struct TContentRange {
    bool Valid = false;
    qint64 First = -1;
    qint64 Last = -1;
    qint64 Total = -1; // -1 for "*"
};

// An asynchronous HTTP/1.0 GET client on the main thread's event loop. Set the request's
// properties, call GetASync, and the events follow: OnHeaderEnd for every response (redirects
// included), OnDocData for each block of the body, OnLocationChange before a redirect is followed
// (at most five per GetASync), and OnRequestDone exactly once, from the event loop.
class THttpCli : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(THttpCli)

public:
    explicit THttpCli(QObject* Owner = nullptr);
    ~THttpCli() override;

    // Request.
    QString URL;
    QString Username;
    QString Password;
    THttpAuthType ServerAuth = httpAuthNone;
    QString Proxy;
    QString ProxyPort = QStringLiteral("80");
    QString SocksServer;
    QString SocksPort;
    QString SocksLevel;
    // Decimal offsets of the Range header; both empty: no Range. Cleared when a request is sent.
    QString ContentRangeBegin;
    QString ContentRangeEnd;
    // A validator sent as If-Range with a ranged request (an ETag or a Last-Modified date).
    QByteArray IfRange;
    // A transfer that moves no byte for this long fails (connection-level failure).
    int StallTimeoutSec = 60;
    // Whether the body shares the process's speed limit (TRateLimit).
    bool RateLimited = false;
    // The browser's Referer, User-Agent and cookies, for media the browser reported. The cookies
    // go to URL's own host only, and never from an https URL to an http one.
    TBrowserSession Session;
    // A PEM file of certificate authorities trusted beside the system's store; empty for none.
    QString ExtraCaFile;
    // HTTP/1.1, and the connection kept open for the next request to the same server: for the
    // many small pieces of a stream, where a new connection per piece would cost two round trips
    // and a slow start each. A file's parts keep to HTTP/1.0.
    bool KeepAlive = false;

    // Starts the GET of URL; raises EHttpException when a request is already running.
    void GetASync();
    // Ends the current request (see the class comment for the codes); its done event follows
    // from the event loop. An idle client has nothing to end and raises nothing.
    void Abort();
    bool Busy() const { return IsBusy; }

    // Response.
    int StatusCode() const { return Status; }
    QString ReasonPhrase() const { return Reason; }
    qint64 ContentLength() const { return Length; } // -1 without a Content-Length header
    QString AcceptRanges() const { return Ranges; }
    QString DocName() const;
    QString Location() const { return NewLocation; }
    TContentRange ContentRange() const { return Range; }
    QByteArray ETag() const { return EntityTag; }
    QByteArray LastModified() const { return Modified; }
    // Seconds the server asked to wait before the next try (Retry-After); -1 without.
    int RetryAfterSec() const { return RetryAfter; }
    // A TConnectionCode: completed (whatever the status), aborted, or a failure of the
    // connection (name look-up, connect, connection lost, stall), the status then 404.
    int RequestErrorCode() const { return ErrorCode; }

    std::function<void(THttpCli* Sender)> OnHeaderEnd;
    std::function<void(THttpCli* Sender, const char* Data, qint64 Length)> OnDocData;
    std::function<void(THttpCli* Sender)> OnLocationChange;
    std::function<void(THttpCli* Sender, int ErrCode)> OnRequestDone;

    static constexpr int MaxRedirects = 5;

private:
    static size_t HeaderCallback(char* Data, size_t Size, size_t Count, void* Self);
    static size_t WriteCallback(char* Data, size_t Size, size_t Count, void* Self);
    size_t OnHeaderLine(QByteArrayView Line);
    size_t OnBody(const char* Data, size_t Length);
    void StartTransfer(const QString& Target);
    void SetSessionOptions(const QString& Target);
    void ResetResponse();
    void TransferDone(CURLcode Result);
    void Finish(int Code, int NewStatus, const QString& NewReason);
    void RaiseRequestDone();
    bool IsRedirect() const;

    CURL* Easy = nullptr;
    curl_slist* Headers = nullptr;
    char ErrorText[CURL_ERROR_SIZE] = {};
    QString CurrentUrl;
    bool IsBusy = false;
    bool DonePending = false;
    bool AbortRequested = false;
    bool InCallback = false;
    bool HeaderComplete = false;
    bool FollowRedirect = false;
    std::exception_ptr HandlerError;
    int Redirects = 0;
    int Status = 0;
    QString Reason;
    qint64 Length = -1;
    QString Ranges;
    QString NewLocation;
    TContentRange Range;
    QByteArray EntityTag;
    QByteArray Modified;
    int RetryAfter = -1;
    int ErrorCode = 0;
};
