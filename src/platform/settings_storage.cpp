/*
 * Opens the settings store: the named INI file when one is given, otherwise the current user's
 * registry key on Windows or the per-user INI file for that organisation and application
 * elsewhere.
 */
#include "platform/settings_storage.h"

std::unique_ptr<QSettings> OpenSettingsStorage(const QString& FileName) {
    if (!FileName.isEmpty())
        return std::make_unique<QSettings>(FileName, QSettings::IniFormat);
#ifdef _WIN32
    return std::make_unique<QSettings>(QStringLiteral("HKEY_CURRENT_USER\\Software\\Corvela"),
                                       QSettings::NativeFormat);
#else
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope,
                                       QStringLiteral("Corvela"), QStringLiteral("Corvela"));
#endif
}
