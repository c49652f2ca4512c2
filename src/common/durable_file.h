#pragma once

#include <QSaveFile>
#include <QString>

// A rename or an unlink is on the disk only once the folder that holds the name is: these
// helpers sync that folder after the change, so that a power cut right after them cannot bring
// back an old state file or lose a new record.

// Syncs the folder that holds FilePath; false when it cannot be opened or synced.
bool SyncFolderOf(const QString& FilePath);
// Opens a QSaveFile unbuffered: a write that fails (a full disk) fails at once, where a buffered
// one would fail unseen in commit's flush and still replace the file with an empty one.
bool OpenForReplacing(QSaveFile& File);
// QSaveFile::commit (the data reaches the disk, then replaces the file in one step), then the
// folder's sync. Never commits after a write failed.
bool CommitDurably(QSaveFile& File);
// Removes the file and syncs its folder; true when the file is gone.
bool RemoveDurably(const QString& FilePath);
