/*
 * Local-socket client calls and the server, over Unix-domain stream sockets. The client calls
 * connect, send with every wait bounded by poll, and (for AskLocalSocket) read until a newline.
 * The server binds a non-blocking socket made mode 0600, accepts only peers of its own effective
 * user and keeps each in Peers under an increasing id. Notifiers call Read, which splits incoming
 * bytes into lines and emits them, and Flush, which sends the peer's queued output. Each call
 * looks its peer up by id again, so a peer hung up meanwhile is simply not found.
 */
#include "platform/local_socket.h"

#include <QSocketNotifier>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
QString SystemError() {
    return QString::fromLocal8Bit(strerror(errno));
}

// Waits until Socket may be read (or written); false after TimeoutMs.
bool Ready(int Socket, short Events, int TimeoutMs) {
    // poll returns 1 when the one descriptor is ready or reports an error or hang-up, 0 on timeout
    // and -1 on failure.
    pollfd Wanted{Socket, Events, 0};
    return poll(&Wanted, 1, TimeoutMs) == 1;
}
// The socket at Path as an address; false when the path is too long for one.
bool AddressOf(const QString& Path, sockaddr_un& Address) {
    const QByteArray Name = Path.toLocal8Bit();
    Address = sockaddr_un{};
    Address.sun_family = AF_UNIX;
    // The name needs a terminating zero inside sun_path, so its length must stay below the
    // array's; the zeroed Address supplies that zero.
    if (size_t(Name.size()) >= sizeof Address.sun_path)
        return false;
    std::memcpy(Address.sun_path, Name.constData(), size_t(Name.size()));
    return true;
}

// A socket connected to Path, or -1 with Error set.
int ConnectTo(const QString& Path, QString& Error) {
    sockaddr_un Address;
    if (!AddressOf(Path, Address)) {
        Error = QStringLiteral("the socket's path is too long");
        return -1;
    }
    const int Socket = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (Socket < 0) {
        Error = SystemError();
        return -1;
    }
    // This fails when nobody listens, for example at a file left behind or at no file; strerror's
    // text becomes Error.
    if (connect(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0) {
        Error = SystemError();
        close(Socket);
        return -1;
    }
    return Socket;
}

// Sends all of Data, each wait bounded by TimeoutMs; false when some of it could not go.
bool SendAll(int Socket, const QByteArray& Data, int TimeoutMs, QString& Error) {
    qsizetype Sent = 0;
    while (Sent < Data.size() && Ready(Socket, POLLOUT, TimeoutMs)) {
        const ssize_t Wrote =
            send(Socket, Data.constData() + Sent, size_t(Data.size() - Sent), MSG_NOSIGNAL);
        if (Wrote <= 0)
            break;
        Sent += Wrote;
    }
    if (Sent < Data.size())
        Error = QStringLiteral("the program did not take the message");
    return Sent == Data.size();
}
} // namespace

bool AskLocalSocket(const QString& Path, const QByteArray& Line, QByteArray& Answer, QString& Error,
                    int TimeoutMs) {
    Answer.clear();
    const int Socket = ConnectTo(Path, Error);
    if (Socket < 0)
        return false;
    bool Answered = false;
    if (SendAll(Socket, Line, TimeoutMs, Error)) {
        char Chunk[512];
        // The answer counts only when the collected bytes end in a newline; a timeout, a closed
        // peer or passing 4096 bytes without one fails.
        while (!Answer.endsWith('\n') && Answer.size() < 4096 && Ready(Socket, POLLIN, TimeoutMs)) {
            const ssize_t Got = recv(Socket, Chunk, sizeof Chunk, 0);
            if (Got <= 0)
                break;
            Answer.append(Chunk, Got);
        }
        Answered = Answer.endsWith('\n');
        if (!Answered)
            Error = QStringLiteral("the program did not answer");
    }
    close(Socket);
    return Answered;
}

bool TellLocalSocket(const QString& Path, const QByteArray& Lines, QString& Error, int TimeoutMs) {
    const int Socket = ConnectTo(Path, Error);
    if (Socket < 0)
        return false;
    const bool Sent = SendAll(Socket, Lines, TimeoutMs, Error);
    close(Socket);
    return Sent;
}

struct TLocalSocketServer::TPeer {
    int Socket = -1;
    QByteArray In;
    QByteArray Out;
    std::unique_ptr<QSocketNotifier> Readable;
    std::unique_ptr<QSocketNotifier> Writable;
    // The peer may end inside its own notifier's signal: the notifiers are switched off at once
    // and deleted once that signal has returned.
    ~TPeer() {
        // release() takes the notifiers out of their owners so they are not deleted while their
        // activated signal may still run; deleteLater deletes them from the event loop.
        for (auto* Notifier : {Readable.release(), Writable.release()}) {
            Notifier->setEnabled(false);
            Notifier->deleteLater();
        }
        close(Socket);
    }
};

TLocalSocketServer::TLocalSocketServer(qint64 MaxLineBytes, QObject* Parent)
    : QObject(Parent), MaxLineBytes(MaxLineBytes) {}

TLocalSocketServer::~TLocalSocketServer() {
    Close();
}

bool TLocalSocketServer::Listen(const QString& Where) {
    // Calling Listen on a listening server first drops its peers and removes its old socket file.
    Close();
    const QByteArray Name = Where.toLocal8Bit();
    sockaddr_un Address;
    if (!AddressOf(Where, Address))
        return false;
    // Non-blocking, so Accept can loop until accept4 finds no more connections without stalling
    // the event loop.
    Socket = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (Socket < 0)
        return false;
    // Nobody connects before listen(): the mode is set before anyone can.
    if (bind(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0) {
        // bind fails when any file is already at the path; nothing is unlinked here, so a file
        // left behind must first go through RemoveStale.
        close(std::exchange(Socket, -1));
        return false;
    }
    // After bind the file exists, so a failure here unlinks it as well as closing the socket.
    if (chmod(Name.constData(), S_IRUSR | S_IWUSR) != 0 || listen(Socket, 16) != 0) {
        unlink(Name.constData());
        close(std::exchange(Socket, -1));
        return false;
    }
    Path = Where;
    Incoming = new QSocketNotifier(Socket, QSocketNotifier::Read, this);
    connect(Incoming, &QSocketNotifier::activated, this, &TLocalSocketServer::Accept);
    return true;
}

void TLocalSocketServer::Close() {
    // Peers are dropped even when not listening; each TPeer's destructor closes its socket.
    Peers.clear();
    if (Socket < 0)
        return;
    delete std::exchange(Incoming, nullptr);
    close(std::exchange(Socket, -1));
    // Path is set only after a successful bind and listen, so only this server's own file is
    // removed.
    unlink(Path.toLocal8Bit().constData());
    Path.clear();
}

void TLocalSocketServer::RemoveStale(const QString& Where) {
    unlink(Where.toLocal8Bit().constData());
}

void TLocalSocketServer::Accept() {
    for (;;) {
        // The loop takes every waiting connection and ends when accept4 fails, normally because
        // none is left.
        const int Accepted = accept4(Socket, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (Accepted < 0)
            return;
        ucred Peer{};
        socklen_t Size = sizeof Peer;
        // SO_PEERCRED gives the connecting process's credentials; a peer whose user id differs
        // from this process's effective one is closed before anything is read.
        if (getsockopt(Accepted, SOL_SOCKET, SO_PEERCRED, &Peer, &Size) != 0 ||
            Peer.uid != geteuid()) {
            close(Accepted);
            continue;
        }
        // Ids are never reused, so an id that a receiver kept cannot reach a newer peer.
        const quint64 Id = NextPeer++;
        auto New = std::make_unique<TPeer>();
        New->Socket = Accepted;
        New->Readable = std::make_unique<QSocketNotifier>(Accepted, QSocketNotifier::Read);
        New->Writable = std::make_unique<QSocketNotifier>(Accepted, QSocketNotifier::Write);
        // The write notifier stays off until Flush leaves bytes unsent; enabled, it would fire on
        // every turn while the socket is writable.
        New->Writable->setEnabled(false);
        connect(New->Readable.get(), &QSocketNotifier::activated, this, [this, Id] { Read(Id); });
        connect(New->Writable.get(), &QSocketNotifier::activated, this, [this, Id] { Flush(Id); });
        Peers.emplace(Id, std::move(New));
    }
}

void TLocalSocketServer::Read(quint64 Id) {
    const auto Found = Peers.find(Id);
    if (Found == Peers.end())
        return;
    TPeer& Peer = *Found->second;
    QList<QByteArray> Lines;
    bool Ended = false;
    char Chunk[4096];
    // At most a socket buffer's worth per turn, so that a peer that never stops writing cannot
    // hold the event loop.
    for (int Turn = 0; Turn < 64 && !Ended; ++Turn) {
        const ssize_t Got = recv(Peer.Socket, Chunk, sizeof Chunk, 0);
        // EAGAIN means nothing more is waiting now; the level-triggered notifier calls Read again
        // when more arrives.
        if (Got < 0 && (errno == EAGAIN || errno == EINTR))
            break;
        if (Got <= 0) {
            Ended = true; // the end, or an error
            break;
        }
        Peer.In.append(Chunk, Got);
        qsizetype Start = 0;
        // Each complete line runs from Start through its newline. For example, In "ab\ncd" with a
        // limit of 8 gives "ab\n" and leaves "cd" for the next chunk.
        for (qsizetype End = Peer.In.indexOf('\n'); End >= 0; End = Peer.In.indexOf('\n', Start)) {
            if (End + 1 - Start <= MaxLineBytes)
                Lines.append(Peer.In.mid(Start, End + 1 - Start));
            else
                Ended = true; // longer than any line of ours
            Start = End + 1;
        }
        Peer.In.remove(0, Start);
        // An unfinished line already longer than the limit can never become an accepted line.
        Ended = Ended || Peer.In.size() > MaxLineBytes;
    }
    if (!Lines.isEmpty())
        emit LinesReceived(Id, Lines);
    if (Ended)
        HangUp(Id); // whatever the receivers did meanwhile, the peer is looked up again
}

void TLocalSocketServer::Answer(quint64 Id, const QByteArray& Line) {
    const auto Found = Peers.find(Id);
    if (Found == Peers.end())
        return;
    Found->second->Out.append(Line);
    // Flush sends what the socket takes now; the rest waits for the write notifier.
    Flush(Id);
}

void TLocalSocketServer::Flush(quint64 Id) {
    const auto Found = Peers.find(Id);
    if (Found == Peers.end())
        return;
    TPeer& Peer = *Found->second;
    while (!Peer.Out.isEmpty()) {
        const ssize_t Wrote =
            send(Peer.Socket, Peer.Out.constData(), size_t(Peer.Out.size()), MSG_NOSIGNAL);
        // EAGAIN keeps the rest in Out; any other failure, or a zero-byte write, ends the peer.
        if (Wrote < 0 && errno == EAGAIN)
            break;
        if (Wrote <= 0) {
            HangUp(Id);
            return;
        }
        Peer.Out.remove(0, Wrote);
    }
    // The write notifier is wanted only while bytes remain; after HangUp the peer no longer
    // exists, hence the early return above.
    Peer.Writable->setEnabled(!Peer.Out.isEmpty());
}

void TLocalSocketServer::HangUp(quint64 Id) {
    // Erasing destroys the TPeer, closing its socket and retiring its notifiers.
    Peers.erase(Id);
}
