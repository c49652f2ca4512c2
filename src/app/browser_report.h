#pragma once

#include "detection/reported_response.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class QIODevice;

// What the browser extension tells of one finished response.
using TBrowserReport = TReportedResponse;

// The most one message from the browser may hold; a longer one is refused unread.
constexpr quint32 MaxBrowserMessageBytes = 64 * 1024;

// Native messaging's framing: a 32-bit length in the machine's byte order, then that many bytes
// of UTF-8 JSON.
enum class TFrameRead {
    Message,   // a whole message was read
    End,       // the stream ended cleanly, between messages
    TooLong,   // the length exceeds MaxBrowserMessageBytes: the stream cannot be followed further
    Truncated, // the stream ended inside a length or a message
};
TFrameRead ReadBrowserFrame(QIODevice& In, QByteArray& Message);
QByteArray BrowserFrame(const QByteArray& Json);

// Checks one message and fills Report from it; empty when it is acceptable, else the reason.
// Only responses with status 200 or 206 of http and https URLs are reported.
QString ParseBrowserReport(const QByteArray& Json, TBrowserReport& Report);

// The calling extension's id from the host's command line: Chromium's browsers pass its origin
// ("chrome-extension://ID/"), Firefox the manifest's path and then the id. Empty when neither.
QString CallerExtensionId(const QStringList& Arguments);

// Corvela's extension: its Chromium id (fixed by the public key in its manifest) and its Firefox
// id.
inline const QString ChromiumExtensionId = QStringLiteral("neddfpfkacelajpcjppnchkcpkijnino");
inline const QString FirefoxExtensionId = QStringLiteral("corvela@corvela.example");

// Whether a browser started this program as its native-messaging host: its first argument is the
// caller's origin (Chromium) or the host manifest's path (Firefox).
bool IsBrowserLaunch(const QString& FirstArgument);

// Whether Id is Corvela's own extension (its Chromium id, fixed by the key in its manifest, or its
// Firefox id): the host serves no other.
bool IsCorvelaExtension(const QString& Id);
