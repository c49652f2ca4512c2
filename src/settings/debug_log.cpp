/*
 * Collects trace lines only while enabled and, at exit, writes them as CR LF lines to log.txt in
 * the given folder.
 */
#include "settings/debug_log.h"

#include "common/text_lines_file.h"

#include <QDir>

void TDebugLog::Add(QByteArray Line) {
    if (Enabled)
        Entries.append(std::move(Line));
}

bool TDebugLog::WriteAtExit(const QString& ProgramFolder) const {
    if (!Enabled)
        return true;
    return WriteCrLfLines(QDir(ProgramFolder).filePath(QStringLiteral("log.txt")), Entries);
}
