#pragma once

#include "downloads/http_cli.h"

// What the engine does with the header of a part's response, before any byte of it may reach
// the file.
enum TPartVerdict {
    pvAccept,        // the bytes asked for, from where the part stands: write them
    pvAcceptWhole,   // one connection: the whole resource from its first byte (written anew)
    pvRefuse,        // not this part's bytes (another range, an error page): try the part again
    pvOneConnection, // the server ignores ranges: the rest over one connection
    pvStartAgain,    // the resource changed (length or validator): the download starts over
};

// What the part asked for.
struct TPartRequest {
    qint64 From = 0;           // first byte wanted
    qint64 LastByte = 0;       // last byte wanted (the range cut at the resource's end)
    qint64 ContentLength = -1; // as the download knows it; -1: unknown
    QByteArray ETag;           // the first answer's validators
    QByteArray LastModified;
    bool Single = false; // the one-connection download (a Range only to go on after a cut)
};

// What came back.
struct TPartAnswer {
    int Status = 0;
    TContentRange Range;
    qint64 ContentLength = -1;
    QByteArray ETag;
    QByteArray LastModified;
};

TPartVerdict CheckPartAnswer(const TPartRequest& Asked, const TPartAnswer& Answer);
