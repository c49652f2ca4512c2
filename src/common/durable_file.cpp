/*
 * Replaces and removes files so that the change reaches the disk. The data goes through QSaveFile,
 * and after the rename or the removal the folder itself is synced, except on Windows.
 */
#include "common/durable_file.h"

#include <QFile>
#include <QFileInfo>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

bool SyncFolderOf(const QString& FilePath) {
#ifndef _WIN32
    const QByteArray Folder = QFile::encodeName(QFileInfo(FilePath).absolutePath());
    const int Descriptor = open(Folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Descriptor < 0)
        return false;
    const bool Synced = fsync(Descriptor) == 0;
    close(Descriptor);
    return Synced;
#else
    Q_UNUSED(FilePath);
    return true; // a rename is durable once MoveFileEx returns
#endif
}

bool OpenForReplacing(QSaveFile& File) {
    return File.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

bool CommitDurably(QSaveFile& File) {
    // After an earlier write error the temporary file must not replace the target, so it is
    // discarded.
    if (File.error() != QFileDevice::NoError) {
        File.cancelWriting();
        return false;
    }
    return File.commit() && SyncFolderOf(File.fileName());
}

bool RemoveDurably(const QString& FilePath) {
    // A file that is already missing counts as removed.
    const bool Gone = QFile::remove(FilePath) || !QFile::exists(FilePath);
    SyncFolderOf(FilePath);
    return Gone;
}
