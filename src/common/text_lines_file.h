#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// Writes the lines to FileName, each followed by CR LF, replacing an existing file. False when the
// file cannot be written; ErrorText then says why.
bool WriteCrLfLines(const QString& FileName, const QList<QByteArray>& Lines,
                    QString* ErrorText = nullptr);
