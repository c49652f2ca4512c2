/*
 * Drives one libcurl easy handle per client through the multi handle that
 * TCurlMulti::ForThisThread returns, and turns its callbacks into the client's events. GetASync
 * resets the per-request state and calls StartTransfer, which sets every option again from the
 * public fields. libcurl then calls OnHeaderLine for each header line, OnBody for body blocks and
 * TransferDone at the end. Redirects are followed here, not by libcurl: TransferDone starts a new
 * transfer to the resolved Location, so cookies are checked again for each target. Completions,
 * failures, handler exceptions and Abort all end in Finish, which posts RaiseRequestDone to the
 * event loop.
 */
#include "downloads/http_cli.h"

#include "downloads/curl_multi.h"
#include "downloads/own_connections.h"
#include "downloads/rate_limit.h"

#include <QDateTime>
#include <QFile>
#include <QUrl>

namespace {
const char* const AcceptHeader = "Accept: image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*";
const char* const Agent = "Mozilla/4.0 (compatible; ICS)";
constexpr long BufferBytes = 512 * 1024;

// Stable numbers for the failures of a connection; never ccCompleted nor ccAborted.
int ConnectionErrorCode(CURLcode Result) {
    switch (Result) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
        return ccHostNotFound;
    case CURLE_COULDNT_CONNECT:
        return ccConnectionRefused;
    case CURLE_OPERATION_TIMEDOUT:
        return ccTimedOut;
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
        return ccConnectionReset;
    default:
        // Any other libcurl code gets its own number above ccOtherFailure; for example,
        // CURLE_WRITE_ERROR (23) becomes ccOtherFailure + 23.
        return ccOtherFailure + int(Result);
    }
}

QByteArrayView Trimmed(QByteArrayView Text) {
    // Every byte up to the space counts as blank, so CR, LF and tabs go too; libcurl hands over
    // header lines with their CRLF still attached.
    while (!Text.isEmpty() && uchar(Text.front()) <= ' ')
        Text = Text.sliced(1);
    while (!Text.isEmpty() && uchar(Text.back()) <= ' ')
        Text.chop(1);
    return Text;
}

TContentRange ParseContentRange(QByteArrayView Value) {
    TContentRange Range;
    Value = Trimmed(Value);
    if (!Value.startsWith("bytes "))
        return Range;
    Value = Trimmed(Value.sliced(6));
    if (Value.startsWith("*/")) { // a refused range: no bytes, only the length
        bool Ok = false;
        const qint64 Total = Value.sliced(2).toLongLong(&Ok);
        Range.Total = Ok && Total >= 0 ? Total : -1;
        return Range;
    }
    const qsizetype Dash = Value.indexOf('-');
    const qsizetype Slash = Value.indexOf('/');
    // A missing dash (-1) or a dash at 0 leaves First empty, and the slash must come after the
    // dash; otherwise the default, invalid range is returned.
    if (Dash <= 0 || Slash <= Dash)
        return Range;
    bool OkFirst = false, OkLast = false, OkTotal = true;
    Range.First = Value.first(Dash).toLongLong(&OkFirst);
    Range.Last = Value.sliced(Dash + 1, Slash - Dash - 1).toLongLong(&OkLast);
    const QByteArrayView Total = Value.sliced(Slash + 1);
    Range.Total = Total == "*" ? -1 : Total.toLongLong(&OkTotal);
    Range.Valid = OkFirst && OkLast && OkTotal && Range.First >= 0 && Range.Last >= Range.First;
    return Range;
}
// Delay-seconds, or an HTTP date; -1 when neither.
int ParseRetryAfter(QByteArrayView Value) {
    bool Ok = false;
    const qint64 Seconds = Value.toLongLong(&Ok);
    // Seconds are capped at 2^30 so the int cannot overflow, and a negative count counts as
    // unreadable.
    if (Ok)
        return Seconds < 0 ? -1 : int(qMin<qint64>(Seconds, 1 << 30));
    const QDateTime When =
        QDateTime::fromString(QString::fromLatin1(Value).trimmed(), Qt::RFC2822Date);
    if (!When.isValid())
        return -1;
    // A date already past gives 0, meaning retry at once; a far date is capped like the seconds.
    return int(qBound(qint64(0), QDateTime::currentDateTimeUtc().secsTo(When), qint64(1) << 30));
}
} // namespace

THttpCli::THttpCli(QObject* Owner) : QObject(Owner), Easy(curl_easy_init()) {}

THttpCli::~THttpCli() {
    // The handle is taken out of the rate limiter and the multi handle before curl_easy_cleanup
    // frees it.
    if (Easy) {
        TRateLimit::ForThisThread().Forget(Easy);
        TCurlMulti::ForThisThread().Remove(Easy);
        TOwnConnections::Instance().Release(Easy);
        TOwnConnections::Instance().Release(Easy);
        curl_easy_cleanup(Easy);
    }
    curl_slist_free_all(Headers);
}

QString THttpCli::DocName() const {
    // CurrentUrl follows redirects, so this is the last path segment of the final target, not of
    // URL.
    return QUrl(CurrentUrl).fileName();
}

bool THttpCli::IsRedirect() const {
    // A redirect status without a Location is treated as an ordinary response, and its body is the
    // document.
    return (Status == 301 || Status == 302 || Status == 303 || Status == 307 || Status == 308) &&
           !NewLocation.isEmpty();
}

void THttpCli::GetASync() {
    if (IsBusy)
        throw EHttpException("HTTP component " + objectName().toStdString() + " is busy");
    // Per-request state is reset here, not in StartTransfer, because StartTransfer also runs for
    // each redirect hop, which must keep the Redirects count.
    IsBusy = true;
    Redirects = 0;
    AbortRequested = false;
    HandlerError = nullptr;
    CurrentUrl = URL;
    StartTransfer(URL);
}

// Also called at each status line, so the headers of an interim 1xx reply or of an earlier hop
// never carry over into the final response.
void THttpCli::ResetResponse() {
    Status = 0;
    Reason.clear();
    Length = -1;
    Ranges.clear();
    NewLocation.clear();
    Range = TContentRange();
    EntityTag.clear();
    Modified.clear();
    RetryAfter = -1;
    HeaderComplete = false;
    FollowRedirect = false;
}

void THttpCli::StartTransfer(const QString& Target) {
    ResetResponse();
    ErrorCode = 0;
    // Otherwise a message left by the previous hop would be reported for this one.
    ErrorText[0] = '\0';
    TOwnConnections::Instance().Release(Easy);
    // curl_easy_reset drops every option, callbacks included, so all of them are set again below
    // on each start and each hop.
    curl_easy_reset(Easy);
    TOwnConnections::Instance().Watch(Easy);
    const QByteArray Url = QUrl(Target, QUrl::TolerantMode).toEncoded();
    curl_easy_setopt(Easy, CURLOPT_URL, Url.constData());
    // HTTP/1.1 only when KeepAlive is set, otherwise HTTP/1.0.
    curl_easy_setopt(Easy, CURLOPT_HTTP_VERSION,
                     long(KeepAlive ? CURL_HTTP_VERSION_1_1 : CURL_HTTP_VERSION_1_0));
    // A Location pointing to any other scheme then fails in libcurl instead of being fetched.
    curl_easy_setopt(Easy, CURLOPT_PROTOCOLS_STR, "http,https");
    const QByteArray BrowserAgent = Session.UserAgent.toUtf8();
    curl_easy_setopt(Easy, CURLOPT_USERAGENT,
                     BrowserAgent.isEmpty() ? Agent : BrowserAgent.constData());
    SetSessionOptions(Target);
    if (!ExtraCaFile.isEmpty())
        curl_easy_setopt(Easy, CURLOPT_CAINFO, QFile::encodeName(ExtraCaFile).constData());
    curl_slist_free_all(Headers);
    Headers = curl_slist_append(nullptr, AcceptHeader);
    // Either end alone gives an open range: Begin 1000 with an empty End asks for bytes=1000-, and
    // End 500 alone asks for bytes=-500, the last 500 bytes.
    if (!ContentRangeBegin.isEmpty() || !ContentRangeEnd.isEmpty()) {
        const QByteArray Bytes = (ContentRangeBegin + u'-' + ContentRangeEnd).toLatin1();
        curl_easy_setopt(Easy, CURLOPT_RANGE, Bytes.constData()); // libcurl copies it
        // With If-Range the server sends the whole body instead of the part when the validator no
        // longer matches, so a changed resource is not spliced.
        if (!IfRange.isEmpty())
            Headers = curl_slist_append(Headers, ("If-Range: " + IfRange).constData());
    }
    // The range is for this request only; a restart or a redirect sets it again.
    ContentRangeBegin.clear();
    ContentRangeEnd.clear();
    curl_easy_setopt(Easy, CURLOPT_HTTPHEADER, Headers);
    // Credentials go out only when both are set; httpAuthNtlm selects NTLM.
    if (ServerAuth != httpAuthNone && !Username.isEmpty() && !Password.isEmpty()) {
        curl_easy_setopt(Easy, CURLOPT_HTTPAUTH,
                         ServerAuth == httpAuthBasic ? CURLAUTH_BASIC : CURLAUTH_NTLM);
        curl_easy_setopt(Easy, CURLOPT_USERNAME, Username.toUtf8().constData());
        curl_easy_setopt(Easy, CURLOPT_PASSWORD, Password.toUtf8().constData());
    }
    QByteArray ProxyUrl; // empty: a direct connection, whatever the environment says
    // Proxy takes precedence over SocksServer. SOCKS level '4' selects socks4a and any other value
    // selects socks5h; both let the proxy resolve the host name.
    if (!Proxy.isEmpty())
        ProxyUrl = ("http://" + Proxy + u':' + ProxyPort).toUtf8();
    else if (!SocksServer.isEmpty())
        ProxyUrl = ((SocksLevel == QLatin1String("4") ? "socks4a://" : "socks5h://") + SocksServer +
                    u':' + SocksPort)
                       .toUtf8();
    curl_easy_setopt(Easy, CURLOPT_PROXY, ProxyUrl.constData());
    curl_easy_setopt(Easy, CURLOPT_HEADERFUNCTION, &THttpCli::HeaderCallback);
    curl_easy_setopt(Easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(Easy, CURLOPT_WRITEFUNCTION, &THttpCli::WriteCallback);
    curl_easy_setopt(Easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(Easy, CURLOPT_ERRORBUFFER, ErrorText);
    curl_easy_setopt(Easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(Easy, CURLOPT_BUFFERSIZE, BufferBytes);
    curl_easy_setopt(Easy, CURLOPT_CONNECTTIMEOUT, long(StallTimeoutSec));
    // With a floor of 1 byte per second, a transfer that moves nothing for StallTimeoutSec ends
    // with CURLE_OPERATION_TIMEDOUT, which is reported as ccTimedOut; the same value limits
    // connecting.
    curl_easy_setopt(Easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(Easy, CURLOPT_LOW_SPEED_TIME, long(StallTimeoutSec));
    // OnHeaderLine ends a redirect that is to be followed, and TransferDone starts the next hop.
    curl_easy_setopt(Easy, CURLOPT_FOLLOWLOCATION, 0L);
    TCurlMulti::ForThisThread().Add(Easy, [this](CURLcode Result) { TransferDone(Result); });
}

// The browser's Referer and cookies. A redirect is followed by this client, so the cookies are
// checked against each target: they belong to the reported URL's host, and what an https page
// set never travels in clear.
void THttpCli::SetSessionOptions(const QString& Target) {
    if (!Session.Referer.isEmpty())
        curl_easy_setopt(Easy, CURLOPT_REFERER, Session.Referer.toUtf8().constData());
    // Cookies are checked against URL, the reported address, not against CurrentUrl. After a
    // redirect to another host, or from https to http on the same host, they are left out.
    const QUrl Reported(URL), Now(Target);
    const bool SameHost = Reported.host().compare(Now.host(), Qt::CaseInsensitive) == 0;
    const bool Downgrade = Reported.scheme() == u"https" && Now.scheme() != u"https";
    if (!Session.Cookies.isEmpty() && SameHost && !Downgrade)
        curl_easy_setopt(Easy, CURLOPT_COOKIE, Session.Cookies.toUtf8().constData());
}

size_t THttpCli::HeaderCallback(char* Data, size_t Size, size_t Count, void* Self) {
    // Size times Count is the byte count of one header line, CRLF included.
    return static_cast<THttpCli*>(Self)->OnHeaderLine(
        QByteArrayView(Data, qsizetype(Size * Count)));
}

size_t THttpCli::WriteCallback(char* Data, size_t Size, size_t Count, void* Self) {
    return static_cast<THttpCli*>(Self)->OnBody(Data, Size * Count);
}

size_t THttpCli::OnHeaderLine(QByteArrayView Line) {
    const size_t Taken = size_t(Line.size());
    // Returning fewer bytes than given makes libcurl end the transfer with a write error;
    // TransferDone then reports the abort instead.
    if (AbortRequested)
        return 0;
    if (Line.startsWith("HTTP/")) {
        ResetResponse();
        const QList<QByteArray> Parts = Trimmed(Line).toByteArray().split(' ');
        Status = Parts.value(1).toInt();
        // For 'HTTP/1.1 206 Partial Content' the split gives status 206 and the phrase starts at
        // the second space (index 12), so Reason is 'Partial Content'. For 'HTTP/1.1 200' there is
        // no second space and Reason stays empty.
        const qsizetype ReasonAt = Trimmed(Line).indexOf(' ', Line.indexOf(' ') + 1);
        Reason =
            ReasonAt > 0 ? QString::fromLatin1(Trimmed(Trimmed(Line).sliced(ReasonAt))) : QString();
        return Taken;
    }
    const QByteArrayView Text = Trimmed(Line);
    if (!Text.isEmpty()) {
        const qsizetype Colon = Text.indexOf(':');
        // A line with no colon, or with nothing before it, is skipped; names are lower-cased
        // because header names ignore case.
        if (Colon > 0) {
            const QByteArray Name = Text.first(Colon).toByteArray().toLower();
            const QByteArrayView Value = Trimmed(Text.sliced(Colon + 1));
            if (Name == "content-length") {
                bool Ok = false;
                const qint64 Parsed = Value.toLongLong(&Ok);
                // A negative or unreadable length is kept as -1, the same as no header.
                Length = Ok && Parsed >= 0 ? Parsed : -1;
            } else if (Name == "accept-ranges") {
                Ranges = QString::fromLatin1(Value);
            } else if (Name == "location") {
                NewLocation = QString::fromLatin1(Value);
            } else if (Name == "content-range") {
                Range = ParseContentRange(Value);
            } else if (Name == "etag") {
                EntityTag = Value.toByteArray();
            } else if (Name == "last-modified") {
                Modified = Value.toByteArray();
            } else if (Name == "retry-after") {
                RetryAfter = ParseRetryAfter(Value);
            }
        }
        return Taken;
    }
    // An empty line ends a header block; after a 1xx status it is ignored, so only the final block
    // completes the header.
    if (Status >= 100 && Status < 200)
        return Taken; // an interim response; the real one follows
    HeaderComplete = true;
    // Redirects counts followed hops, so after five of them it is 5 and a sixth Location is not
    // followed; that 3xx response then completes with its own status.
    FollowRedirect = IsRedirect() && Redirects < MaxRedirects;
    if (OnHeaderEnd) {
        // While InCallback is set, Abort from the handler only sets AbortRequested; the zero
        // returned below then ends the transfer.
        InCallback = true;
        try {
            OnHeaderEnd(this);
        } catch (...) {
            // The exception is kept rather than thrown through libcurl's C frames, and
            // TransferDone reports it.
            HandlerError = std::current_exception();
        }
        InCallback = false;
    }
    // A redirect that will be followed ends here: its own body is never wanted.
    return AbortRequested || HandlerError || FollowRedirect ? 0 : Taken;
}

size_t THttpCli::OnBody(const char* Data, size_t Length) {
    if (AbortRequested || HandlerError)
        return 0;
    // This also drops the body of a redirect past MaxRedirects, which completes without being
    // followed.
    if (IsRedirect())
        return Length; // the body of a redirect response is not the document
    if (RateLimited && !TRateLimit::ForThisThread().Take(Easy, qint64(Length)))
        return CURL_WRITEFUNC_PAUSE; // handed again once the speed limit allows
    if (OnDocData) {
        InCallback = true;
        try {
            OnDocData(this, Data, qint64(Length));
        } catch (...) {
            HandlerError = std::current_exception();
        }
        InCallback = false;
    }
    return AbortRequested || HandlerError ? 0 : Length;
}

void THttpCli::TransferDone(CURLcode Result) {
    TRateLimit::ForThisThread().Forget(Easy);
    TOwnConnections::Instance().Release(Easy);
    // Both an abort and a handler's failure make libcurl report a write error, and so does a
    // followed redirect, so these three cases are checked before Result.
    if (AbortRequested) {
        Finish(ccAborted, 404, QStringLiteral("Connection aborted on request"));
        return;
    }
    if (HandlerError) {
        QString Why = QStringLiteral("Handler failed");
        try {
            std::rethrow_exception(HandlerError);
        } catch (const std::exception& Error) {
            Why = QString::fromLocal8Bit(Error.what());
        } catch (...) {
        }
        // A handler's exception is reported with CURLE_WRITE_ERROR's connection code and the
        // exception's text as the reason.
        Finish(ConnectionErrorCode(CURLE_WRITE_ERROR), 404, Why);
        return;
    }
    if (FollowRedirect) {
        ++Redirects;
        // A relative Location is resolved against the current hop, so '/next' keeps the current
        // scheme and host.
        NewLocation = QUrl(CurrentUrl).resolved(QUrl(NewLocation)).toString();
        // The handler sees the absolute target through Location() and may call Abort, which
        // finishes the request itself.
        if (OnLocationChange)
            OnLocationChange(this);
        if (DonePending || AbortRequested)
            return; // aborted by the handler
        CurrentUrl = NewLocation;
        StartTransfer(CurrentUrl);
        return;
    }
    // ccCompleted is given for any status, including 404 or an unfollowed 3xx; StatusCode tells
    // them apart.
    if (Result == CURLE_OK) {
        Finish(ccCompleted, Status, Reason);
        return;
    }
    // Status 404 marks a connection failure; ErrorText holds libcurl's detailed message when
    // libcurl wrote one.
    Finish(ConnectionErrorCode(Result), 404,
           QString::fromLocal8Bit(ErrorText[0] ? ErrorText : curl_easy_strerror(Result)));
}

void THttpCli::Abort() {
    if (!IsBusy)
        return; // no request: its done event has come already
    if (DonePending)
        return; // the request has ended; its done event is on its way
    AbortRequested = true;
    if (InCallback)
        return; // the callback ends the transfer as soon as the handler returns
    // Outside a callback, the transfer is taken out of the multi handle at once and the request is
    // finished here.
    TRateLimit::ForThisThread().Forget(Easy);
    TCurlMulti::ForThisThread().Remove(Easy);
    Finish(ccAborted, 404, QStringLiteral("Connection aborted on request"));
}

void THttpCli::Finish(int Code, int NewStatus, const QString& NewReason) {
    ErrorCode = Code;
    Status = NewStatus;
    Reason = NewReason;
    // Until the posted call runs, DonePending makes Abort and the redirect path in TransferDone
    // treat the request as over.
    DonePending = true;
    // Queued, so OnRequestDone runs from the event loop, never inside a libcurl callback or inside
    // the caller of Abort.
    QMetaObject::invokeMethod(this, &THttpCli::RaiseRequestDone, Qt::QueuedConnection);
}

void THttpCli::RaiseRequestDone() {
    // The flags are cleared before the handler runs, so OnRequestDone may start the next request
    // with GetASync.
    DonePending = false;
    IsBusy = false;
    AbortRequested = false;
    if (OnRequestDone)
        OnRequestDone(this, ErrorCode);
}
