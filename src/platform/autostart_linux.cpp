#include "platform/autostart.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>

namespace {
QString EntryPath(const QString& Folder, const QString& Name) {
    return QDir(Folder).filePath(Name + QStringLiteral(".desktop"));
}
} // namespace

QString DefaultAutostartFolder() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation))
        .filePath(QStringLiteral("autostart"));
}

QString DesktopExecValue(const QString& Path) {
    // Inside a quoted argument ", `, $ and \ take a backslash; the value as a whole is a string
    // whose escape character is the backslash again, so each of those backslashes is doubled.
    // A % would start a field code and is doubled too.
    QString Quoted;
    for (QChar C : Path) {
        if (C == u'\\')
            Quoted += QStringLiteral("\\\\\\\\");
        else if (C == u'"' || C == u'`' || C == u'$')
            Quoted += QStringLiteral("\\\\") + C;
        else if (C == u'%')
            Quoted += QStringLiteral("%%");
        else
            Quoted += C;
    }
    return u'"' + Quoted + u'"';
}

void AddToStartup(const QString& Folder, const QString& Name, const QString& ExePath) {
    if (Folder.isEmpty() || QFile::exists(EntryPath(Folder, Name)))
        return;
    // Fresh accounts have no autostart folder yet; without it the entry could never exist.
    if (!QDir().mkpath(Folder))
        return;
    QSaveFile File(EntryPath(Folder, Name));
    if (!File.open(QIODevice::WriteOnly))
        return;
    const QString Text = QStringLiteral("[Desktop Entry]\n"
                                        "Type=Application\n"
                                        "Name=%1\n"
                                        "Exec=%2\n"
                                        "Terminal=false\n"
                                        "X-GNOME-Autostart-enabled=true\n")
                             .arg(Name, DesktopExecValue(ExePath));
    File.write(Text.toUtf8());
    File.commit();
}

void RemoveFromStartup(const QString& Folder, const QString& Name) {
    if (!Folder.isEmpty())
        QFile::remove(EntryPath(Folder, Name));
}
