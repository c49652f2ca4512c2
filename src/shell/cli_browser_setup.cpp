/*
 * Implements the browser-setup subcommand. It parses the options, picks either the current user's
 * or the system-wide manifest folders, and then, for each folder, either writes a native-messaging
 * manifest that names the host program or deletes the manifest that is there. Install writes
 * through QSaveFile, so a write that fails partway leaves any earlier manifest whole. A failure in
 * one folder does not stop the others: the status becomes 1 and the loop goes on.
 */
#include "shell/cli_browser_setup.h"

#include "app/native_host_manifest.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTextStream>

namespace {
// The folder is made before the file is opened, so a browser's missing folder is created. On any
// failing step the QSaveFile's error text goes back through Error and commit is not reached.
bool Install(const THostManifestFolder& Place, const QString& HostPath, QString& Error) {
    QSaveFile File(Place.ManifestPath());
    if (!QDir().mkpath(Place.Folder) || !File.open(QIODevice::WriteOnly) ||
        File.write(HostManifest(Place, HostPath)) < 0 || !File.commit()) {
        Error = File.errorString();
        return false;
    }
    // Mode 0644: readable by every user, writable only by the owner.
    QFile::setPermissions(Place.ManifestPath(), QFile::ReadOwner | QFile::WriteOwner |
                                                    QFile::ReadGroup | QFile::ReadOther);
    return true;
}
} // namespace

int RunBrowserSetup(const QStringList& Arguments) {
    QCommandLineParser Parser;
    Parser.setApplicationDescription(QStringLiteral(
        "Lets Chromium, Google Chrome and Firefox start this program as the native-messaging "
        "host of Corvela's browser extension: writes the host's manifest in each browser's "
        "folder of the current user."));
    Parser.addHelpOption();
    const QCommandLineOption Remove(QStringLiteral("remove"),
                                    QStringLiteral("Remove the manifests instead."));
    const QCommandLineOption System(
        QStringLiteral("system"),
        QStringLiteral("Use the system-wide folders, for every user (needs root)."));
    const QCommandLineOption Root(
        QStringLiteral("root"), QStringLiteral("With --system: the folders under DIR (packaging)."),
        QStringLiteral("DIR"));
    const QCommandLineOption Host(
        QStringLiteral("host"),
        QStringLiteral("The host program the manifests name (default: this program)."),
        QStringLiteral("PATH"));
    Parser.addOptions({Remove, System, Root, Host});
    Parser.process(Arguments);
    QTextStream Out(stdout), Err(stderr);
    // Stray positional arguments, or --root without --system, print the help on stderr and end
    // with status 2 before any folder is touched.
    if (!Parser.positionalArguments().isEmpty() || (Parser.isSet(Root) && !Parser.isSet(System))) {
        Err << Parser.helpText();
        return 2;
    }
    const QString HostPath =
        Parser.isSet(Host) ? Parser.value(Host) : QCoreApplication::applicationFilePath();
    // Only an absolute host path is accepted; anything else ends with status 2 before any manifest
    // is written.
    if (!QDir::isAbsolutePath(HostPath)) {
        Err << "corvela-cli browser-setup: the host must be given by its absolute path\n";
        return 2;
    }
    const QList<THostManifestFolder> Places =
        Parser.isSet(System) ? SystemManifestFolders(Parser.value(Root)) : UserManifestFolders();
    int Status = 0;
    for (const THostManifestFolder& Place : Places) {
        if (Parser.isSet(Remove)) {
            // A manifest that is already absent counts as removed, so running --remove twice still
            // succeeds.
            if (QFile::exists(Place.ManifestPath()) && !QFile::remove(Place.ManifestPath())) {
                Err << Place.Browser << ": cannot remove " << Place.ManifestPath() << '\n';
                Status = 1;
            } else {
                Out << Place.Browser << ": removed " << Place.ManifestPath() << '\n';
            }
            continue;
        }
        QString Error;
        if (Install(Place, HostPath, Error)) {
            Out << Place.Browser << ": " << Place.ManifestPath() << '\n';
        } else {
            Err << Place.Browser << ": cannot write " << Place.ManifestPath() << " (" << Error
                << ")\n";
            Status = 1;
        }
    }
    // The closing hint appears only when every manifest was written.
    if (Status == 0 && !Parser.isSet(Remove))
        Out << "The host is " << HostPath
            << ". Load Corvela's extension in the browser to start reporting media.\n";
    return Status;
}
