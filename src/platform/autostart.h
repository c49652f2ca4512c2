#pragma once

#include <QString>

// The per-user "start at log-on" entries. On Linux an entry is the XDG autostart file
// Folder/Name.desktop; on Windows it is the value Name of the per-user Run key and Folder is not
// used. Both operations swallow every error: the caller has nothing to do about them.

QString DefaultAutostartFolder();

// Makes sure an entry Name exists that starts ExePath (quoted, no arguments). An existing entry is
// left as it is, also when it names another program.
void AddToStartup(const QString& Folder, const QString& Name, const QString& ExePath);

// Deletes the entry Name; a missing entry is fine.
void RemoveFromStartup(const QString& Folder, const QString& Name);

// The Exec= value that starts Path with no arguments: the path in double quotes, escaped as the
// desktop-entry format wants.
QString DesktopExecValue(const QString& Path);
