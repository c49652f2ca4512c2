/*
 * Start-at-log-on on Windows is a value named after the program under the current user's Run key,
 * holding the program's quoted path. The folder argument is ignored, and the default folder is
 * empty.
 */
#include "platform/autostart.h"

#include <QDir>
#include <QSettings>

namespace {
// Opened, never created: QSettings would create it, so its existence is checked first.
const QString RunKey =
    QStringLiteral("HKEY_CURRENT_USER\\SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run");
} // namespace

QString DefaultAutostartFolder() {
    return QString();
}

QString DesktopExecValue(const QString& Path) {
    return u'"' + Path + u'"';
}

void AddToStartup(const QString&, const QString& Name, const QString& ExePath) {
    QSettings Run(RunKey, QSettings::NativeFormat);
    // A value already under that name is kept as it is.
    if (Run.status() != QSettings::NoError || Run.contains(Name))
        return;
    Run.setValue(Name, u'"' + QDir::toNativeSeparators(ExePath) + u'"');
}

void RemoveFromStartup(const QString&, const QString& Name) {
    QSettings Run(RunKey, QSettings::NativeFormat);
    if (Run.status() == QSettings::NoError)
        Run.remove(Name);
}
