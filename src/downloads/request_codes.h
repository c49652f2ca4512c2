#pragma once

#include <QString>

// How a download engine ends (the code of its OnRequestDone). A probe that fails reports its own
// HTTP status or connection code instead.
enum TDownloadOutcome : int {
    roNothingLeft = 0, // a resume found every byte already written
    roDone = 200,
    roPaused = 204,
    roResourceChanged = 412, // the resource changed under the download too often
    roAborted = 503,
    roWriteFailed = 507, // the file could not be written
};

// How an HTTP client's request ended (its RequestErrorCode), in the classic socket error scale.
enum TConnectionCode : int {
    ccCompleted = 0, // the exchange completed, whatever its status
    ccAborted = 3,
    ccConnectionReset = 10054, // reset or closed early
    ccTimedOut = 10060,
    ccConnectionRefused = 10061,
    ccHostNotFound = 11001,
    ccOtherFailure = 20000, // + libcurl's code
};

// Whether a failed request may succeed when tried again: a connection refused, reset, timed out or
// cut, or one of the answers 408, 429, 500, 502, 503 and 504. Any other failure is lasting.
bool PassingFailure(int ConnectionCode, int HttpStatus);

// A connection code in plain words ("connection refused", "host not found", "the server's
// certificate is not trusted", ...); empty for the engine's outcomes and HTTP statuses.
QString ConnectionCodeText(int Code);

// The classes of failure a user tells apart (the command line's exit codes).
enum TFailureKind {
    fkNone,
    fkNameResolution, // the host (or the proxy) could not be found
    fkConnection,     // refused, reset, cut, timed out
    fkTls,            // the secure connection or its certificate
    fkHttpRefusal,    // the server answered with an error status
    fkWrite,          // the file could not be written (a full disk, no right)
    fkResourceChanged,
    fkOther,
};

// The class of a connection code (never ccCompleted nor ccAborted).
TFailureKind FailureKindOf(int ConnectionCode);
