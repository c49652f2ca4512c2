/*
 * Turns byte counts, speeds, time spans and moments into locale texts for the download lists, and
 * parses the date-and-time text back.
 */
#include "downloads/display_formats.h"

#include <QLocale>

namespace {
// The long time format without a time zone, which a duration or a local record has not.
QString LongTimeFormat() {
    QString Format = QLocale().timeFormat(QLocale::LongFormat);
    // Removing every 't' drops the time-zone field: "HH:mm:ss t" becomes "HH:mm:ss " and then,
    // trimmed, "HH:mm:ss".
    Format.remove(u't');
    return Format.trimmed();
}
} // namespace

QString FormatMegabytes(qint64 Bytes) {
    return QLocale().toString(double(Bytes) / 1024 / 1000, 'f', 1) + QStringLiteral(" MB");
}

QString FormatSpeed(double KilobitsPerSecond) {
    return QLocale().toString(KilobitsPerSecond / 8, 'f', 0) + QStringLiteral(" KB/s");
}

QString FormatElapsed(double Days) {
    // Rounds to the nearest millisecond and keeps only the part under one day: 1.5 days shows as
    // 12:00:00.
    const qint64 Ms = qint64(Days * 86400000.0 + 0.5);
    return QLocale().toString(QTime(0, 0).addMSecs(int(Ms % 86400000)), LongTimeFormat());
}

QString FormatDateTime(const QDateTime& When) {
    const QString Date = QLocale().toString(When.date(), QLocale::ShortFormat);
    // Midnight counts as no time, so the text is the date alone, which ParseDateTime reads back as
    // midnight.
    if (When.time() == QTime(0, 0))
        return Date;
    return Date + u' ' + QLocale().toString(When.time(), LongTimeFormat());
}

std::optional<QDateTime> ParseDateTime(const QString& Text) {
    const QLocale Locale;
    const QString DateFormat = Locale.dateFormat(QLocale::ShortFormat);
    QDateTime Parsed = Locale.toDateTime(Text, DateFormat + u' ' + LongTimeFormat());
    // Text without a time part does not match the full format, so it is tried again as a date
    // alone, at midnight.
    if (!Parsed.isValid()) {
        const QDate Day = Locale.toDate(Text, DateFormat);
        if (Day.isValid())
            Parsed = QDateTime(Day, QTime(0, 0));
    }
    if (!Parsed.isValid())
        return std::nullopt;
    return Parsed;
}
