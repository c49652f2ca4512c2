#pragma once

#include <QString>

enum TUpdateResult { urForced = 0, urAvailable = 1, urLatest = 2, urUnreachable = 3, urError = 4 };

// Compares the running program's version with the one published in the update file on the
// maker's web site: a version of four numbers, or "FORCE-" and a version.
class TUpdater final {
public:
    explicit TUpdater(QString Url);

    // Download, then Compare; urUnreachable when the file cannot be fetched.
    TUpdateResult Check();
    // The first block (at most 1024 bytes) of the file at Url into Content; false when the address
    // cannot be reached within TimeoutMs. An HTTP error page is fetched like any text.
    bool Download(const QString& Address);
    // The published version against CurrentVersion. Parts are compared as numbers and the first
    // that differs decides; a version of another number of parts, or a part that is no number,
    // gives urUnreachable; an empty file urError.
    TUpdateResult Compare() const;
    // The version the program was built with (four numbers joined by dots).
    static bool GetFileVersion(QString& Version);

    QString Url;
    QString Content;
    QString CurrentVersion;
    // The start-up waits for the check: an address that does not answer holds it this long at most.
    int TimeoutMs = 5000;
};
