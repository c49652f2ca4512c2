/*
 * Turns detected media into compact one-line JSON records and routes the detector's hand-offs to
 * standard output.
 */
#include "app/media_json.h"

#include "detection/media.h"
#include "detection/media_detector.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>

QByteArray MediaJsonLine(const TMedia& Media) {
    QJsonObject Object{
        {QStringLiteral("kind"), Media.Stream ? QStringLiteral("stream") : QStringLiteral("file")},
        {QStringLiteral("url"), Media.Url},
        {QStringLiteral("file"), Media.FileName + u'.' + Media.Ext},
        {QStringLiteral("size"), Media.Size},
        {QStringLiteral("type"), Media.Format.ContentType},
        {QStringLiteral("description"), Media.Format.Desc},
        {QStringLiteral("origin"), Media.Origin == TMedia::orBrowser ? QStringLiteral("browser")
                                                                     : QStringLiteral("capture")}};
    if (!Media.PageUrl.isEmpty())
        Object.insert(QStringLiteral("page"), Media.PageUrl);
    if (Media.Stream)
        Object.insert(QStringLiteral("stream"), Media.Stream->ToJson());
    // Compact JSON holds no newlines, so the appended '\n' makes each media exactly one line.
    return QJsonDocument(Object).toJson(QJsonDocument::Compact) + '\n';
}

void PrintMediaAsJson(TMediaDetector& Detector) {
    const auto Print = [](const TMedia& Media) {
        const QByteArray Line = MediaJsonLine(Media);
        // Flushed after each line so that a script reading the pipe sees each media as soon as it
        // is found.
        std::fwrite(Line.constData(), 1, size_t(Line.size()), stdout);
        std::fflush(stdout);
    };
    Detector.OnShowMedia = Print;
    // Wraps the download handler held at this moment and prints before calling it. A handler
    // assigned after this call replaces the wrapper. OnShowMedia is replaced outright, so the
    // popup no longer appears.
    Detector.OnAddDownload = [Print, Add = Detector.OnAddDownload](const TMedia& Media) {
        Print(Media);
        if (Add)
            Add(Media);
    };
}
