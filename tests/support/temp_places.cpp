/*
 * Builds file locations for tests: TTempPlaces hands out paths inside a temporary folder that is
 * deleted with it, and PlacesIn lays out an application's data, settings and downloads under a
 * given folder.
 */
#include "support/temp_places.h"

#include <QDir>
#include <QFile>

TTempPlaces::TTempPlaces() {
    Dir.setAutoRemove(true);
}

TSettingsPlaces TTempPlaces::Places() const {
    return TSettingsPlaces{StoreFile(), AutostartFolder(), ExePath};
}

// An empty string means the file could not be opened; any earlier content of the file is truncated
// away.
QString TTempPlaces::WriteFile(const QString& Name, const QByteArray& Content) const {
    QFile File(Path(Name));
    if (!File.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return QString();
    File.write(Content);
    return File.fileName();
}

TApplicationPlaces PlacesIn(const QString& Folder) {
    const QDir In(Folder);
    TApplicationPlaces Places;
    Places.AppDataFolder = In.filePath(QStringLiteral("appdata"));
    Places.Settings = {In.filePath(QStringLiteral("store.ini")),
                       In.filePath(QStringLiteral("autostart")),
                       In.filePath(QStringLiteral("corvela"))};
    Places.FormatsFile = QStringLiteral(CORVELA_SOURCE_DIR "/data/formats.ini");
    Places.DestFolder = In.filePath(QStringLiteral("dl"));
    return Places;
}
