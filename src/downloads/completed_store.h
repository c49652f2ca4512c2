#pragma once

#include "detection/media.h"

#include <QDateTime>
#include <QString>
#include <optional>

// One completed-download record as read back.
struct TCompletedRecord {
    QString Name;
    QString Date;
    QString Size;
    QString Location;
    QString Url;
};

// The record's text: the declaration, the root "completed" and the five values, lines ending in
// CR LF, values escaped; characters beyond Latin-1 and below a blank as character references.
// Nothing when a value holds a character that XML cannot carry (it would never read back).
std::optional<QByteArray> CompletedXml(const TMedia& Media, const QDateTime& When);

// Writes the record of a finished download into Folder as "yyyymmddhhmmss.xml" (a second record
// of the same second gets "-2", "-3"… before ".xml"); false when it cannot be written.
bool WriteCompletedXml(const QString& Folder, const TMedia& Media, const QDateTime& When,
                       QString* FileName = nullptr);

// Reads a record; what is missing is empty. Nothing when the file is not well-formed XML.
std::optional<TCompletedRecord> ReadCompletedXml(const QString& FileName);
