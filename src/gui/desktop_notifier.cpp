/*
 * Sends desktop notifications through the session bus's freedesktop Notifications service and
 * routes their buttons back to the program. Notify makes the call asynchronously, and when the
 * server replies with an id, a completed download's file is stored under that id in Files.
 * ActionInvoked looks the id up and hands the file or its folder to OnOpen. Closed drops the
 * entry, so Files holds only notifications still up.
 */
#include "gui/desktop_notifier.h"

#include "detection/media.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QFileInfo>

namespace {
const QString Service = QStringLiteral("org.freedesktop.Notifications");
const QString Path = QStringLiteral("/org/freedesktop/Notifications");
} // namespace

TDesktopNotifier::TDesktopNotifier(QObject* Parent) : QObject(Parent) {
    QDBusConnection Bus = QDBusConnection::sessionBus();
    // These signals arrive for every program's notifications, so only ids found in Files lead to
    // any action.
    Bus.connect(Service, Path, Service, QStringLiteral("ActionInvoked"), this,
                SLOT(ActionInvoked(uint, QString)));
    Bus.connect(Service, Path, Service, QStringLiteral("NotificationClosed"), this,
                SLOT(Closed(uint, uint)));
}

void TDesktopNotifier::Notify(const TMedia& Media, const QString& Failure) {
    const QString Name = QFileInfo(Media.DestFile).fileName();
    const bool Completed = Failure.isEmpty();
    QDBusMessage Call =
        QDBusMessage::createMethodCall(Service, Path, Service, QStringLiteral("Notify"));
    // The arguments follow the Notify call's order: app name, replaces id 0 for a new notice, icon
    // name, summary, body, action key and label pairs, hints, and -1 to leave the timeout to the
    // server.
    Call << QStringLiteral("Corvela") << uint(0) << QStringLiteral("corvela")
         << (Completed ? QStringLiteral("Download completed") : QStringLiteral("Download failed"))
         << (Completed ? Name : Name + u'\n' + Failure)
         << (Completed ? QStringList{"open", "Open", "folder", "Open folder"} : QStringList())
         << QVariantMap{{"category", Completed ? "transfer.complete" : "transfer.error"}}
         << int(-1);
    auto* Watcher =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(Call), this);
    // A failed download stores no file, so the actions of its notice open nothing.
    const QString File = Completed ? Media.DestFile : QString();
    connect(Watcher, &QDBusPendingCallWatcher::finished, this,
            [this, File](QDBusPendingCallWatcher* Done) {
                const QDBusPendingReply<uint> Reply = *Done;
                if (!Reply.isError() && !File.isEmpty())
                    Files.insert(Reply.value(), File);
                Done->deleteLater();
            });
}

void TDesktopNotifier::ActionInvoked(uint Id, const QString& Action) {
    const QString File = Files.value(Id);
    if (File.isEmpty() || !OnOpen)
        return;
    if (Action == QLatin1String("open"))
        OnOpen(File);
    else if (Action == QLatin1String("folder"))
        OnOpen(QFileInfo(File).path() + QDir::separator());
}

void TDesktopNotifier::Closed(uint Id, uint) {
    Files.remove(Id);
}
