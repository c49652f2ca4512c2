#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// The name under which browsers find Corvela's native-messaging host.
inline const QString NativeHostName = QStringLiteral("example.corvela.host");

// A folder where one browser looks for native-messaging host manifests.
struct THostManifestFolder {
    QString Browser; // "Chromium", "Google Chrome", "Firefox"
    QString Folder;
    bool Firefox = false; // Firefox's manifest names extension ids; Chromium's, origins

    QString ManifestPath() const;
};

// The current user's folders ($XDG_CONFIG_HOME for Chromium and Chrome, ~/.mozilla for Firefox).
QList<THostManifestFolder> UserManifestFolders();
// The system-wide folders, for every user, under Root ("" for the running system).
QList<THostManifestFolder> SystemManifestFolders(const QString& Root = {});

// The manifest that lets Corvela's extension start HostPath in the given folder's browser.
QByteArray HostManifest(const THostManifestFolder& Folder, const QString& HostPath);
