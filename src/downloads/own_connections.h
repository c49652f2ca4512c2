#pragma once

#include <QElapsedTimer>
#include <QList>
#include <QMutex>
#include <QString>
#include <curl/curl.h>

// The TCP connections of this process's own requests (downloads, the update check), so that the
// detection never takes their exchanges for media. A connection is recorded by libcurl's
// pre-request hook, after it is made and before any request leaves on it, and kept until Grace
// after its transfer ends (the capture may hand the exchange over later than that end). With a
// folder to publish in, the list is shared with the other Corvela programs of this user: one file
// per process, which the others read when they check.
class TOwnConnections;

// The folder where the programs that share DataFolder publish their connections.
QString OwnConnectionsFolder(const QString& DataFolder);

class TOwnConnections {
public:
    // Both ends of one connection, addresses as text (dotted IPv4, or IPv6 as inet_ntop writes it).
    struct TId {
        QString LocalIp;
        int LocalPort = 0;
        QString RemoteIp;
        int RemotePort = 0;
        bool operator==(const TId&) const = default;
    };

    static constexpr qint64 GraceMs = 60000;

    static TOwnConnections& Instance();

    // Where this process's list is written and the others' are read; empty: not shared.
    void Publish(const QString& Folder);

    // Hooks a handle (again after each curl_easy_reset): each connection it sends a request on
    // is recorded. Release marks the end of the handle's transfer.
    void Watch(CURL* Easy);
    void Release(CURL* Easy);

    // Whether the connection is one of this process's or of another live Corvela program's.
    bool IsOwn(const TId& Connection);

private:
    struct TEntry {
        TId Id;
        CURL* Handle;
        qint64 ReleasedMs; // -1 while its transfer runs
    };

    TOwnConnections();
    static int OnPreRequest(void* Self, char* RemoteIp, char* LocalIp, int RemotePort,
                            int LocalPort);
    void Record(CURL* Handle, TId Id);
    void ReleaseLocked(CURL* Handle);
    void DropExpired();
    void WriteList();
    bool InOtherLists(const TId& Connection) const;

    mutable QMutex Lock;
    QElapsedTimer Clock;
    QList<TEntry> Entries;
    QString Folder;
};
