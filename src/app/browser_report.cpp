#include "app/browser_report.h"

#include <QIODevice>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrl>
#include <QtEndian>
#include <algorithm>

namespace {
// How Chromium names the extension that starts the host: "chrome-extension://ID/".
const QString ExtensionOrigin = QStringLiteral("chrome-extension://");

// Each text of a report is bounded: a URL or a cookie header longer than this is not a real one.
constexpr qsizetype MaxTextChars = 16 * 1024;

// Reads up to Size bytes, waiting while the stream stays open; how many it read.
qint64 ReadUpTo(QIODevice& In, char* Into, qint64 Size) {
    qint64 Got = 0;
    while (Got < Size) {
        const qint64 Read = In.read(Into + Got, Size - Got);
        if (Read < 0 || (Read == 0 && !In.waitForReadyRead(-1)))
            break;
        Got += Read;
    }
    return Got;
}

// A text field: absent or null is empty; any other type is refused.
bool ReadText(const QJsonObject& Message, const char* Name, QString& Into, QString& Error) {
    const QJsonValue Value = Message.value(QLatin1String(Name));
    if (Value.isUndefined() || Value.isNull())
        return true;
    if (!Value.isString()) {
        Error = QStringLiteral("\"%1\" is not a text").arg(QLatin1String(Name));
        return false;
    }
    Into = Value.toString();
    if (Into.size() > MaxTextChars) {
        Error = QStringLiteral("\"%1\" is longer than %2 characters")
                    .arg(QLatin1String(Name))
                    .arg(MaxTextChars);
        return false;
    }
    // A line break would start a new header in the download's request, or a new log line.
    if (std::any_of(Into.cbegin(), Into.cend(),
                    [](QChar C) { return C.unicode() < 32 || C.unicode() == 127; })) {
        Error = QStringLiteral("\"%1\" holds a control character").arg(QLatin1String(Name));
        return false;
    }
    return true;
}

bool IsWebUrl(const QString& Text) {
    const QUrl Url(Text, QUrl::StrictMode);
    const QString Scheme = Url.scheme();
    return Url.isValid() && (Scheme == u"http" || Scheme == u"https") && !Url.host().isEmpty();
}
} // namespace

TFrameRead ReadBrowserFrame(QIODevice& In, QByteArray& Message) {
    Message.clear();
    char Header[4];
    const qint64 Got = ReadUpTo(In, Header, 4);
    if (Got == 0)
        return TFrameRead::End;
    if (Got < 4)
        return TFrameRead::Truncated;
    const quint32 Length = qFromUnaligned<quint32>(Header);
    if (Length > MaxBrowserMessageBytes)
        return TFrameRead::TooLong;
    Message.resize(Length);
    if (ReadUpTo(In, Message.data(), Length) < Length) {
        Message.clear();
        return TFrameRead::Truncated;
    }
    return TFrameRead::Message;
}

QByteArray BrowserFrame(const QByteArray& Json) {
    QByteArray Frame(4, '\0');
    qToUnaligned<quint32>(quint32(Json.size()), Frame.data());
    return Frame + Json;
}

QString ParseBrowserReport(const QByteArray& Json, TBrowserReport& Report) {
    Report = {};
    QJsonParseError Parsed{};
    const QJsonDocument Document = QJsonDocument::fromJson(Json, &Parsed);
    if (Parsed.error != QJsonParseError::NoError)
        return QStringLiteral("not JSON (%1)").arg(Parsed.errorString());
    if (!Document.isObject())
        return QStringLiteral("not a JSON object");
    const QJsonObject Message = Document.object();
    QString Error;
    if (!ReadText(Message, "url", Report.Url, Error) ||
        !ReadText(Message, "contentType", Report.ContentType, Error) ||
        !ReadText(Message, "contentDisposition", Report.ContentDisposition, Error) ||
        !ReadText(Message, "pageUrl", Report.PageUrl, Error) ||
        !ReadText(Message, "pageTitle", Report.PageTitle, Error) ||
        !ReadText(Message, "referer", Report.Session.Referer, Error) ||
        !ReadText(Message, "userAgent", Report.Session.UserAgent, Error) ||
        !ReadText(Message, "cookies", Report.Session.Cookies, Error))
        return Error;
    if (!IsWebUrl(Report.Url))
        return QStringLiteral("\"url\" is not an http or https URL");
    const QJsonValue Status = Message.value(QLatin1String("status"));
    if (!Status.isDouble() || (Status.toDouble() != 200 && Status.toDouble() != 206))
        return QStringLiteral("\"status\" is not 200 or 206");
    Report.Status = Status.toInt();
    // The length as the header gave it: a whole number, or absent.
    const QJsonValue Length = Message.value(QLatin1String("contentLength"));
    if (Length.isDouble()) {
        const double Value = Length.toDouble();
        if (Value < 0 || Value > 9.0e15 || Value != qint64(Value))
            return QStringLiteral("\"contentLength\" is not a size");
        Report.ContentLength = qint64(Value);
    } else if (!Length.isUndefined() && !Length.isNull()) {
        return QStringLiteral("\"contentLength\" is not a number");
    }
    return {};
}

bool IsBrowserLaunch(const QString& FirstArgument) {
    return FirstArgument.startsWith(ExtensionOrigin) ||
           (FirstArgument.startsWith(u'/') && FirstArgument.endsWith(QStringLiteral(".json")));
}

QString CallerExtensionId(const QStringList& Arguments) {
    for (const QString& Argument : Arguments)
        if (Argument.startsWith(ExtensionOrigin) && Argument.endsWith(u'/'))
            return Argument.mid(ExtensionOrigin.size()).chopped(1);
    // Firefox: the manifest's path, then the id.
    for (qsizetype I = 0; I + 1 < Arguments.size(); ++I)
        if (Arguments[I].endsWith(QStringLiteral(".json")))
            return Arguments[I + 1];
    return {};
}

bool IsCorvelaExtension(const QString& Id) {
    // The Chromium id is derived from the public key in browser/extension-key.pub.b64.
    return Id == ChromiumExtensionId || Id == FirefoxExtensionId;
}
