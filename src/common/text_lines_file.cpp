#include "common/text_lines_file.h"

#include "common/durable_file.h"

#include <QSaveFile>

bool WriteCrLfLines(const QString& FileName, const QList<QByteArray>& Lines, QString* ErrorText) {
    QSaveFile File(FileName);
    if (OpenForReplacing(File)) {
        for (const QByteArray& Line : Lines) {
            File.write(Line);
            File.write("\r\n", 2);
        }
        if (CommitDurably(File))
            return true;
    }
    if (ErrorText)
        *ErrorText = File.errorString();
    return false;
}
