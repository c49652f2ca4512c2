#pragma once

#include <QHash>
#include <QObject>
#include <functional>

struct TMedia;

// The desktop's notifications (org.freedesktop.Notifications on the session bus): one when a
// download completes, with "Open" and "Open folder", and one when it fails, with its reason.
// Nothing is shown where no notification server runs.
class TDesktopNotifier final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TDesktopNotifier)

public:
    explicit TDesktopNotifier(QObject* Parent = nullptr);

    void Notify(const TMedia& Media, const QString& Failure);
    // What an action opens: the file or its folder.
    std::function<void(const QString& Target)> OnOpen;

private slots:
    void ActionInvoked(uint Id, const QString& Action);
    void Closed(uint Id, uint Reason);

private:
    QHash<uint, QString> Files; // the completed file of each notification still up
};
