#pragma once

#include <QDateTime>
#include <QString>
#include <optional>

// The texts the download lists show, in the user's locale. One "MB" is 1024 × 1000 bytes.

// "%0.1f MB": 10485760 bytes give "10.2 MB".
QString FormatMegabytes(qint64 Bytes);
// "%0.f KB/s" of a speed in kilobits per second: 800 gives "100 KB/s".
QString FormatSpeed(double KilobitsPerSecond);
// A span in days, as hours, minutes and seconds in the long time format.
QString FormatElapsed(double Days);
// The short date, a blank and the long time; the time is left out at exactly midnight.
QString FormatDateTime(const QDateTime& When);
// The reverse of FormatDateTime; nothing when the text does not convert.
std::optional<QDateTime> ParseDateTime(const QString& Text);
