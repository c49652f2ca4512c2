#pragma once

#include "app/browser_report.h"

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

// One running program per user and desktop session: a local socket that only the same user can
// reach. A later start finds it, asks the running program to come forward, and ends; the
// browser's native host passes the browser's reports through it.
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
    // The browser's host passed on a report that passed the checks.
    void Reported(const TBrowserReport& Report);

private:
    bool AskRunningInstance();
    bool Answer(QLocalSocket& From, const QByteArray& Line, QList<TBrowserReport>& Reports);
    bool Listen();

    QString Path;
    QLocalServer* Server = nullptr;
};
