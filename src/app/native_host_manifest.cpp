/*
 * Describes where browsers look for native-messaging host manifests, for one user or system-wide,
 * and writes the manifest that points a browser at the host program.
 */
#include "app/native_host_manifest.h"

#include "app/browser_report.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>

QString THostManifestFolder::ManifestPath() const {
    return QDir(Folder).filePath(NativeHostName + QStringLiteral(".json"));
}

QList<THostManifestFolder> UserManifestFolders() {
    // The Chromium-family folders sit under the generic config location. The Firefox folder is
    // under the home folder and carries the flag that changes the manifest's format.
    const QString Config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return {
        {QStringLiteral("Chromium"), Config + QStringLiteral("/chromium/NativeMessagingHosts")},
        {QStringLiteral("Google Chrome"),
         Config + QStringLiteral("/google-chrome/NativeMessagingHosts")},
        {QStringLiteral("Firefox"),
         QDir::homePath() + QStringLiteral("/.mozilla/native-messaging-hosts"), true},
    };
}

QList<THostManifestFolder> SystemManifestFolders(const QString& Root) {
    // Root is prefixed as it is, so an empty Root yields the absolute system paths.
    return {
        {QStringLiteral("Chromium"), Root + QStringLiteral("/etc/chromium/native-messaging-hosts")},
        {QStringLiteral("Google Chrome"),
         Root + QStringLiteral("/etc/opt/chrome/native-messaging-hosts")},
        {QStringLiteral("Firefox"),
         Root + QStringLiteral("/usr/lib/mozilla/native-messaging-hosts"), true},
    };
}

QByteArray HostManifest(const THostManifestFolder& Folder, const QString& HostPath) {
    QJsonObject Manifest{
        {QStringLiteral("name"), NativeHostName},
        {QStringLiteral("description"),
         QStringLiteral("Passes the media your browser receives to Corvela")},
        {QStringLiteral("path"), HostPath},
        {QStringLiteral("type"), QStringLiteral("stdio")},
    };
    if (Folder.Firefox)
        Manifest.insert(QStringLiteral("allowed_extensions"), QJsonArray{FirefoxExtensionId});
    else
        Manifest.insert(
            QStringLiteral("allowed_origins"),
            QJsonArray{QStringLiteral("chrome-extension://%1/").arg(ChromiumExtensionId)});
    return QJsonDocument(Manifest).toJson(QJsonDocument::Indented);
}
