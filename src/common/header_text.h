#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

// Text helpers: HTTP header look-ups on the bytes of one message, and
// the file-name pieces of a URL.

// The text up to its first NUL byte, broken at CR, LF or CR LF (a final line break adds no line).
QList<QByteArrayView> SplitLines(QByteArrayView Text);

// The value of the first line whose first word (up to Separator, a blank or a control character)
// equals Name ignoring ASCII case: the text after the first Separator, without leading and
// trailing characters of codes 0 to 32. Empty when no line matches.
QByteArray GetHeaderValue(QByteArrayView Name, const QList<QByteArrayView>& Lines, char Separator);

// The second blank-separated word of a request line; empty when there is none.
QByteArray GetRequestPath(QByteArrayView RequestLine);

// The text after the last "/" of a URL (query string included); empty when it ends with "/".
QString GetUrlFileName(const QString& Url);

// The "%XX" escapes of a URL's text read as UTF-8; an escape that is not part of a valid UTF-8
// sequence stays as it is written.
QString DecodePercentEscapes(const QString& Text);

// The extension of a path, dot included: from its last "." to its end; empty when there is no
// "." or a "\" or ":" follows the last one. Nothing else ("/" included) ends the extension.
QString ExtractFileExt(const QString& Path);

// Path without the extension that ExtractFileExt finds.
QString RemoveFileExt(const QString& Path);

// ASCII letters upper-cased, every other character kept.
QString AsciiUpper(QString Text);

// Bytes from the wire as text: UTF-8 when they are valid UTF-8, otherwise one character per byte.
QString TextFromWire(QByteArrayView Bytes);

// The same for a piece of a URL: control characters and Unicode noncharacters, which no URL may
// hold and no record can store, are percent-encoded (their UTF-8 bytes as %XX).
QString UrlTextFromWire(QByteArrayView Bytes);
