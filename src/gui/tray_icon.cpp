/*
 * Shows the program's icon in the desktop tray with a menu the owner fills and an image picked by
 * index, and reports activations as one DoubleClicked signal. Whether a single activate also
 * counts is decided once, in the constructor.
 */
#include "gui/tray_icon.h"

#include "gui/image_lists.h"

#include <QDBusInterface>
#include <QMenu>
#include <QSystemTrayIcon>

namespace {
// Whether the icon goes to a StatusNotifierItem host, as Qt decides it.
bool StatusNotifierHost() {
    QDBusInterface Watcher(QStringLiteral("org.kde.StatusNotifierWatcher"),
                           QStringLiteral("/StatusNotifierWatcher"),
                           QStringLiteral("org.kde.StatusNotifierWatcher"));
    // With no watcher on the session bus the interface is invalid, so only real double clicks
    // count.
    return Watcher.isValid() && Watcher.property("IsStatusNotifierHostRegistered").toBool();
}
} // namespace

TTrayIcon::TTrayIcon(QObject* Parent)
    : QObject(Parent), TrayIcon(new QSystemTrayIcon(this)), Menu(std::make_unique<QMenu>()) {
    Menu->setObjectName(QStringLiteral("PopupMenuTrayIcon"));
    TrayIcon->setObjectName(QStringLiteral("TrayIcon"));
    TrayIcon->setToolTip(QStringLiteral("Corvela"));
    TrayIcon->setIcon(MainImage(ImageIndex));
    TrayIcon->setContextMenu(Menu.get());
    // A StatusNotifierItem host sends one "activate" where an XEmbed tray sends a double click.
    const bool Activates = StatusNotifierHost();
    connect(TrayIcon, &QSystemTrayIcon::activated, this,
            [this, Activates](QSystemTrayIcon::ActivationReason Reason) {
                // A plain Trigger counts only under a StatusNotifierItem host; under an XEmbed
                // tray a single click does nothing.
                if (Reason == QSystemTrayIcon::DoubleClick ||
                    (Activates && Reason == QSystemTrayIcon::Trigger))
                    emit DoubleClicked();
            });
    TrayIcon->show();
}

// The tray icon goes before its menu.
TTrayIcon::~TTrayIcon() {
    // Menu is destroyed with the members, before QObject deletes its children, so without this the
    // icon would outlive the menu it shows.
    delete TrayIcon;
}

bool TTrayIcon::Available() {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void TTrayIcon::SetImage(int Index) {
    // Kept so that Image() reports the last index set.
    ImageIndex = Index;
    TrayIcon->setIcon(MainImage(Index));
}

void TTrayIcon::ShowBalloon() {
    TrayIcon->showMessage(QStringLiteral("Corvela"),
                          QStringLiteral("Corvela will continue to run in background, right click "
                                         "on this icon to get options or close the application"),
                          QSystemTrayIcon::Information, 15000);
}
