#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>
#include <memory>

// Servers a test starts on 127.0.0.1 for itself and stops (by its own process) when destroyed.
class TServerProcess {
public:
    virtual ~TServerProcess();
    bool Running() const { return Ready; }
    int Port() const { return ListenPort; }
    QString Path(const QString& Name) const { return Dir.filePath(Name); }

protected:
    TServerProcess() = default;
    bool Launch(const QString& Program, const QStringList& Arguments, int Port);
    QTemporaryDir Dir;
    std::unique_ptr<QProcess> Process;
    int ListenPort = 0;
    bool Ready = false;
};

// A port nobody listens on at the moment.
int FreePort();

// The fault-injecting server of tests/support/fault_server.py.
class TFaultServer final : public TServerProcess {
public:
    TFaultServer();
    // http://127.0.0.1:PORT/NAME?QUERY
    QString Url(const QString& Query, const QString& Name = QStringLiteral("res")) const;
    // The requests it received, oldest first: {"line": ..., "headers": {...}, "time": seconds
    // since the epoch}.
    QList<QJsonObject> Requests() const;
};

// nginx serving Root, with /slow/ limited to 2 MB/s, /crawl/ to 64 KiB/s and /trickle/ to 20 KiB/s
// per connection, and /hop302/X redirecting to /X; Ready false when nginx is missing.
class TLocalNginx final : public TServerProcess {
public:
    static constexpr qint64 CrawlRate = 64 * 1024; // bytes per second and connection
    explicit TLocalNginx(const QString& Root);
    QString Url(const QString& Path) const;
    QByteArray AccessLog() const;
    // The body bytes it sent for UrlPath, over every request so far.
    qint64 BodyBytesSent(const QString& UrlPath) const;
};

class TTinyproxy final : public TServerProcess {
public:
    TTinyproxy();
    QByteArray Log() const;
};

class TMicrosocks final : public TServerProcess {
public:
    TMicrosocks();
};

// The bytes of the fault server's resource (version 0 unless changed) and a file's SHA-256.
QByteArray FaultContent(qint64 First, qint64 Length, int Version = 0);
QByteArray Sha256OfFile(const QString& FileName);
QByteArray Sha256(const QByteArray& Data);
