#pragma once

#include <QSettings>
#include <QString>
#include <memory>

// The store of the program's settings: the per-user registry key Software\Corvela on Windows, an
// INI file in the user's configuration folder elsewhere. A non-empty FileName puts the store in
// that INI file instead (tests, portable set-ups).
std::unique_ptr<QSettings> OpenSettingsStorage(const QString& FileName = QString());
