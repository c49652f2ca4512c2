/*
 * Turns a hand-given URL into a media to download, and picks the http and https URLs out of a
 * pasted or dropped text. MediaForUrl parses the URL strictly and refuses anything other than http
 * or https with a host. It takes the file name from Name or from the URL's path, keeps a short
 * extension, and hands the result to ChosenDownload. UrlsIn splits the text at blanks and applies
 * the same URL test to each word.
 */
#include "app/added_url.h"

#include "app/save_to.h"
#include "common/header_text.h"
#include "common/safe_file_name.h"

#include <QRegularExpression>
#include <QUrl>

std::optional<TMedia> MediaForUrl(const QString& Url, const QString& Folder, const QString& Name,
                                  QString* Why) {
    const QUrl Parsed(Url.trimmed(), QUrl::StrictMode);
    const QString Scheme = Parsed.scheme().toLower();
    if (!Parsed.isValid() || Parsed.host().isEmpty() ||
        (Scheme != QLatin1String("http") && Scheme != QLatin1String("https"))) {
        *Why = QStringLiteral("\"%1\" is not an http or https URL").arg(Url.trimmed());
        return std::nullopt;
    }
    TMedia Media;
    Media.Url = Parsed.toString(QUrl::FullyEncoded);
    Media.Host = Parsed.authority();
    // -1 marks the length as unknown until the download's first answer.
    Media.Size = -1;
    // The path's last part, without the query: "My%20Clip.mp4?t=1" is "My Clip" and "mp4".
    const QString Given =
        Name.trimmed().isEmpty()
            ? DecodePercentEscapes(GetUrlFileName(Parsed.path(QUrl::FullyEncoded)))
            : Name.trimmed();
    // The leading dot is dropped, so ".mp4" becomes "mp4".
    const QString Ext = ExtractFileExt(Given).mid(1);
    // An extension that is missing or longer than 5 characters counts as none: "archive.backup"
    // gets "bin", and its whole name stays the base.
    Media.Ext = SafeFileNamePart(Ext.isEmpty() || Ext.size() > 5 ? QStringLiteral("bin") : Ext);
    QString Base = Ext.isEmpty() || Ext.size() > 5 ? Given : RemoveFileExt(Given);
    // A URL ending in "/", with no name given, still gets a file name from the time stamp.
    if (Base.isEmpty())
        Base = TimeStampFileName();
    return ChosenDownload(std::move(Media), Folder, Base, 0);
}

QStringList UrlsIn(const QString& Text) {
    QStringList Urls;
    static const QRegularExpression Blanks(QStringLiteral("\\s+"));
    for (const QString& Word : Text.split(Blanks, Qt::SkipEmptyParts)) {
        const QUrl Url(Word, QUrl::StrictMode);
        const QString Scheme = Url.scheme().toLower();
        if (Url.isValid() && !Url.host().isEmpty() &&
            (Scheme == QLatin1String("http") || Scheme == QLatin1String("https")))
            Urls.append(Word);
    }
    return Urls;
}
