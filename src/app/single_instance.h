#pragma once

#include "app/browser_report.h"
#include "detection/detection_outcome.h"

#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>

class TLocalSocketServer;

// One running program per user and desktop session (the tray program or corvela-cli watch): a
// local socket that only the same user can reach. A later start finds it, hands it the URLs it
// was given and asks it to come forward, and ends; the browser's native host passes the
// browser's reports through it.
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
    // A later start hands Urls to the running program and, with ComeForward, brings it forward.
    TClaim Claim(const QStringList& Urls = {}, bool ComeForward = true);
    QString SocketPath() const { return Path; }

    // In the user's runtime folder, named after the desktop session (the display).
    static QString DefaultSocketPath();

    // What the detection makes of a report of the browser's host that passed the checks; the
    // host hands it on to the browser.
    std::function<TDetectionOutcome(const TBrowserReport& Report)> OnReport;

signals:
    // A later start asked to come forward.
    void Activated();
    // A later start was given a URL to download.
    void UrlGiven(const QString& Url);

private:
    bool AskRunningInstance(const QStringList& Urls, bool ComeForward);
    struct TRequest {
        bool ComeForward = false;
        QString Url; // to download
        TBrowserReport Report;
        QString Refusal; // why the line is refused; empty for a good report
    };
    static TRequest Read(const QByteArray& Line);
    void Serve(const TRequest& Request, quint64 Peer);

    QString Path;
    TLocalSocketServer* Server = nullptr;
};
