#pragma once

#include <QObject>
#include <QString>

class QLocalServer;

// One running program per user and desktop session: a local socket that only the same user can
// reach. A later start finds it, asks the running program to come forward, and ends.
class TSingleInstance final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TSingleInstance)

public:
    explicit TSingleInstance(QString SocketPath = DefaultSocketPath(), QObject* Parent = nullptr);

    enum TClaim {
        clFirst,     // this is the running program now
        clLater,     // another program runs: it was asked to come forward
        clUnguarded, // the socket cannot be made: this one runs without the guard
    };
    TClaim Claim();
    QString SocketPath() const { return Path; }

    // In the user's runtime folder, named after the desktop session (the display).
    static QString DefaultSocketPath();

signals:
    // A later start asked to come forward.
    void Activated();

private:
    bool AskRunningInstance();
    bool Listen();

    QString Path;
    QLocalServer* Server = nullptr;
};
