#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

// Network namespaces, links and servers that one test makes for itself; everything is stopped
// and removed when the lab is destroyed, also when the test fails. Needs root and iproute2.
class TNetnsLab {
public:
    // Empty when the lab can be built here, else the reason it cannot.
    static QString Unavailable();

    TNetnsLab();
    ~TNetnsLab();
    TNetnsLab(const TNetnsLab&) = delete;
    TNetnsLab& operator=(const TNetnsLab&) = delete;

    // A new namespace with its loopback up; returns its name.
    QString AddNamespace(const QString& Role);
    // A veth pair between two namespaces with an address (CIDR) on each end; returns the names
    // of the two ends.
    QStringList Link(const QString& NsA, const QString& CidrA, const QString& NsB,
                     const QString& CidrB);
    // Runs a command inside a namespace and waits for it; its exit status.
    int Run(const QString& Ns, const QStringList& Command, QByteArray* Output = nullptr,
            int TimeoutMs = 30000);
    // nginx inside a namespace, serving Root on the given listen addresses (and per connection
    // under /slow/ at 256 KB/s, /crawl/ at 64 KB/s, /trickle/ at 20 KB/s, /stall/ at a byte a
    // second; /lab-only/ to the lab's own client); false when it does not come up.
    bool StartNginx(const QString& Ns, const QStringList& Listen, const QString& Root);

    QString Path(const QString& Name) const { return Dir.filePath(Name); }

private:
    QString Tag;
    QStringList Namespaces;
    QList<std::shared_ptr<QProcess>> Servers;
    QTemporaryDir Dir;
};

// Moves the calling thread into a namespace while it lives.
class TEnterNetns {
public:
    explicit TEnterNetns(const QString& Name);
    ~TEnterNetns();
    TEnterNetns(const TEnterNetns&) = delete;
    TEnterNetns& operator=(const TEnterNetns&) = delete;
    bool Entered() const { return IsEntered; }

private:
    int Original = -1;
    bool IsEntered = false;
};

// A file of Size random bytes at Path; false when it cannot be written.
bool WriteRandomFile(const QString& Path, qint64 Size);
