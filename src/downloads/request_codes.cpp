/*
 * Reads a request's connection code, which is either a socket-style number or ccOtherFailure plus
 * a libcurl code. From it, these functions answer three questions: whether trying again may help,
 * what to tell the user, and which class of failure it is. Each function checks the named codes
 * first, then subtracts ccOtherFailure to look at libcurl's own code.
 */
#include "downloads/request_codes.h"

#include <QList>
#include <curl/curl.h>

bool PassingFailure(int ConnectionCode, int HttpStatus) {
    // A connection failure decides alone, and the HTTP status counts only when the exchange
    // completed. For example, ccTimedOut passes whatever the status; ccCompleted passes with 503
    // but not with 404.
    if (ConnectionCode != ccCompleted)
        return ConnectionCode == ccConnectionRefused || ConnectionCode == ccConnectionReset ||
               ConnectionCode == ccTimedOut;
    return QList<int>{408, 429, 500, 502, 503, 504}.contains(HttpStatus);
}

QString ConnectionCodeText(int Code) {
    switch (Code) {
    case ccAborted:
        return QStringLiteral("aborted");
    case ccConnectionReset:
        return QStringLiteral("connection reset or closed early");
    case ccTimedOut:
        return QStringLiteral("timed out");
    case ccConnectionRefused:
        return QStringLiteral("connection refused");
    case ccHostNotFound:
        return QStringLiteral("host not found");
    default:
        break;
    }
    // Codes up to ccOtherFailure itself, or more than 1000 above it, are not read as libcurl
    // codes: the engine's outcomes (0, 200, 412, ...) and HTTP statuses get an empty text.
    if (Code <= ccOtherFailure || Code > ccOtherFailure + 1000)
        return {};
    switch (Code - ccOtherFailure) {
    case CURLE_UNSUPPORTED_PROTOCOL:
        return QStringLiteral("the address's scheme is not supported");
    case CURLE_URL_MALFORMAT:
        return QStringLiteral("the address is malformed");
    case CURLE_PEER_FAILED_VERIFICATION:
        return QStringLiteral("the server's certificate is not trusted");
    case CURLE_SSL_CONNECT_ERROR:
        return QStringLiteral("the secure connection could not be made");
    case CURLE_TOO_MANY_REDIRECTS:
        return QStringLiteral("too many redirects");
    case CURLE_WRITE_ERROR:
        return QStringLiteral("the data could not be taken");
    default:
        // Any other libcurl code takes libcurl's own message, lowercased to read like the texts
        // above.
        return QString::fromLatin1(curl_easy_strerror(CURLcode(Code - ccOtherFailure))).toLower();
    }
}

TFailureKind FailureKindOf(int ConnectionCode) {
    switch (ConnectionCode) {
    case ccHostNotFound:
        return fkNameResolution;
    case ccConnectionRefused:
    case ccConnectionReset:
    case ccTimedOut:
        return fkConnection;
    default:
        break;
    }
    // Anything else is read as ccOtherFailure plus a libcurl code; a value that matches none of
    // these, such as an HTTP status (404 - 20000 is negative), falls to fkOther.
    switch (ConnectionCode - ccOtherFailure) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_SHUTDOWN_FAILED:
        return fkTls;
    default:
        return fkOther;
    }
}
