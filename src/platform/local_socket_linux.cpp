#include "platform/local_socket.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {
QString SystemError() {
    return QString::fromLocal8Bit(strerror(errno));
}

// Waits until Socket may be read (or written); false after TimeoutMs.
bool Ready(int Socket, short Events, int TimeoutMs) {
    pollfd Wanted{Socket, Events, 0};
    return poll(&Wanted, 1, TimeoutMs) == 1;
}
} // namespace

bool AskLocalSocket(const QString& Path, const QByteArray& Line, QByteArray& Answer, QString& Error,
                    int TimeoutMs) {
    Answer.clear();
    const QByteArray Name = Path.toLocal8Bit();
    sockaddr_un Address{};
    Address.sun_family = AF_UNIX;
    if (size_t(Name.size()) >= sizeof Address.sun_path) {
        Error = QStringLiteral("the socket's path is too long");
        return false;
    }
    std::memcpy(Address.sun_path, Name.constData(), size_t(Name.size()));
    const int Socket = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (Socket < 0) {
        Error = SystemError();
        return false;
    }
    bool Answered = false;
    if (connect(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof Address) != 0) {
        Error = SystemError();
    } else {
        qsizetype Sent = 0;
        while (Sent < Line.size() && Ready(Socket, POLLOUT, TimeoutMs)) {
            const ssize_t Wrote =
                send(Socket, Line.constData() + Sent, size_t(Line.size() - Sent), MSG_NOSIGNAL);
            if (Wrote <= 0)
                break;
            Sent += Wrote;
        }
        char Chunk[512];
        while (Sent == Line.size() && !Answer.endsWith('\n') && Answer.size() < 4096 &&
               Ready(Socket, POLLIN, TimeoutMs)) {
            const ssize_t Got = recv(Socket, Chunk, sizeof Chunk, 0);
            if (Got <= 0)
                break;
            Answer.append(Chunk, Got);
        }
        Answered = Answer.endsWith('\n');
        if (!Answered)
            Error = Sent < Line.size() ? QStringLiteral("the program did not take the message")
                                       : QStringLiteral("the program did not answer");
    }
    close(Socket);
    return Answered;
}
