/*
 * Keeps a process-wide list, guarded by a mutex, of the TCP connections that this process's
 * libcurl handles send requests on. It can also copy that list to a file named after the process
 * id in a shared folder. Watch installs the pre-request hook, and OnPreRequest passes each new
 * connection to the singleton's Record. Record stamps the handle's previous entry as ended, prunes
 * expired entries and appends the new one, while Release stamps the end of a transfer. IsOwn
 * checks this list first, then the files of other live processes, and deletes the files of
 * processes that are gone.
 */
#include "downloads/own_connections.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <cerrno>
#include <signal.h>
#include <unistd.h>

namespace {
// One space-separated line per connection. InOtherLists compares whole lines read back from files,
// newline included, so the writer and the reader both rely on this exact format.
QString ListLine(const TOwnConnections::TId& Id) {
    return QStringLiteral("%1 %2 %3 %4\n")
        .arg(Id.LocalIp)
        .arg(Id.LocalPort)
        .arg(Id.RemoteIp)
        .arg(Id.RemotePort);
}

// Signal 0 only probes whether the process exists. EPERM means it exists under another user, so it
// still counts as alive.
bool ProcessAlive(qint64 Pid) {
    return Pid > 0 && (kill(pid_t(Pid), 0) == 0 || errno == EPERM);
}
} // namespace

QString OwnConnectionsFolder(const QString& DataFolder) {
    return QDir(DataFolder).filePath(QStringLiteral("connections"));
}

TOwnConnections& TOwnConnections::Instance() {
    static TOwnConnections Connections;
    return Connections;
}

TOwnConnections::TOwnConnections() {
    Clock.start();
}

void TOwnConnections::Publish(const QString& To) {
    QMutexLocker Locked(&Lock);
    Folder = To;
    if (!Folder.isEmpty())
        QDir().mkpath(Folder);
    WriteList();
}

void TOwnConnections::Watch(CURL* Easy) {
    curl_easy_setopt(Easy, CURLOPT_PREREQFUNCTION, &TOwnConnections::OnPreRequest);
    // The handle itself is the hook's data, so OnPreRequest knows which handle the connection
    // belongs to, and Record and Release key their entries by it.
    curl_easy_setopt(Easy, CURLOPT_PREREQDATA, Easy);
}

int TOwnConnections::OnPreRequest(void* Handle, char* RemoteIp, char* LocalIp, int RemotePort,
                                  int LocalPort) {
    Instance().Record(static_cast<CURL*>(Handle), TId{QString::fromLatin1(LocalIp), LocalPort,
                                                      QString::fromLatin1(RemoteIp), RemotePort});
    return CURL_PREREQFUNC_OK;
}

void TOwnConnections::Record(CURL* Handle, TId Id) {
    QMutexLocker Locked(&Lock);
    ReleaseLocked(Handle); // a redirect or a reused handle: the last connection is done with
    DropExpired();
    // ReleasedMs -1 marks the entry as live, and DropExpired keeps it until Release or a later
    // Record on the same handle stamps it.
    Entries.append(TEntry{std::move(Id), Handle, -1});
    WriteList();
}

void TOwnConnections::Release(CURL* Easy) {
    QMutexLocker Locked(&Lock);
    ReleaseLocked(Easy);
    DropExpired();
    WriteList();
}

void TOwnConnections::ReleaseLocked(CURL* Handle) {
    for (TEntry& Entry : Entries)
        if (Entry.Handle == Handle && Entry.ReleasedMs < 0)
            Entry.ReleasedMs = Clock.elapsed();
}

void TOwnConnections::DropExpired() {
    const qint64 Now = Clock.elapsed();
    Entries.removeIf([Now](const TEntry& Entry) {
        // For example, an entry released at 10000 ms is removed by the first check after 70000 ms.
        return Entry.ReleasedMs >= 0 && Now - Entry.ReleasedMs > GraceMs;
    });
}

bool TOwnConnections::IsOwn(const TId& Connection) {
    {
        QMutexLocker Locked(&Lock);
        DropExpired();
        for (const TEntry& Entry : Entries)
            if (Entry.Id == Connection)
                return true;
    }
    // This runs after the lock is released, because InOtherLists takes the same non-recursive
    // mutex again just to copy Folder.
    return InOtherLists(Connection);
}

// Written whole under a temporary name and renamed, so that a reader never sees half a list.
void TOwnConnections::WriteList() {
    if (Folder.isEmpty())
        return;
    QString Text;
    for (const TEntry& Entry : Entries)
        Text += ListLine(Entry.Id);
    // The file is named by the process id, so readers can parse the pid from the name and skip
    // their own file.
    const QString Name = QDir(Folder).filePath(QString::number(QCoreApplication::applicationPid()));
    QFile Temporary(Name + QStringLiteral(".new"));
    if (Temporary.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
        Temporary.write(Text.toLatin1()) == Text.size()) {
        Temporary.close();
        std::rename(QFile::encodeName(Temporary.fileName()).constData(),
                    QFile::encodeName(Name).constData());
    }
}

bool TOwnConnections::InOtherLists(const TId& Connection) const {
    QString Where;
    {
        QMutexLocker Locked(&Lock);
        Where = Folder;
    }
    if (Where.isEmpty())
        return false;
    const QByteArray Wanted = ListLine(Connection).toLatin1();
    const qint64 Own = QCoreApplication::applicationPid();
    const QDir Lists(Where);
    for (const QString& Name : Lists.entryList(QDir::Files)) {
        bool IsPid = false;
        const qint64 Pid = Name.toLongLong(&IsPid);
        // A temporary such as "1234.new" does not parse as a number, so a half-written list is
        // never read.
        if (!IsPid || Pid == Own)
            continue;
        if (!ProcessAlive(Pid)) {
            QFile::remove(Lists.filePath(Name)); // left by a program that ended without a word
            continue;
        }
        QFile List(Lists.filePath(Name));
        if (!List.open(QIODevice::ReadOnly))
            continue;
        while (!List.atEnd())
            if (List.readLine() == Wanted)
                return true;
    }
    return false;
}
