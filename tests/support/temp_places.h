#pragma once

#include "app/application.h"
#include "settings/settings.h"

#include <QTemporaryDir>

// A settings store, autostart folder and program path inside a fresh temporary folder.
class TTempPlaces {
public:
    TTempPlaces();

    TSettingsPlaces Places() const;
    QString Path(const QString& Name) const { return Dir.filePath(Name); }
    QString StoreFile() const { return Path(QStringLiteral("store.ini")); }
    QString AutostartFolder() const { return Path(QStringLiteral("autostart")); }
    QString AutostartEntry() const { return Path(QStringLiteral("autostart/Corvela.desktop")); }

    // Writes a file under the temporary folder and returns its path.
    QString WriteFile(const QString& Name, const QByteArray& Content) const;

    QString ExePath = QStringLiteral("/opt/corvela/bin/corvela");

private:
    QTemporaryDir Dir;
};

// The places of an application whose data, settings and downloads (dl/) stay in Folder, with the
// source tree's formats table.
TApplicationPlaces PlacesIn(const QString& Folder);
