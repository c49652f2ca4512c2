/*
 * Lets a test catch the program's trace datagrams. The constructor binds a UDP socket on loopback
 * and points the global trace at its port, Receive collects what arrives, and the destructor
 * points the trace back at port 8908 before closing the socket.
 */
#include "support/trace_listener.h"

#include "capture/vd_trace.h"

#include <QElapsedTimer>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

TTraceListener::TTraceListener() {
    Socket = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port zero in the zeroed address lets bind choose a free port; getsockname then reads which
    // one was given.
    bind(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof Address);
    socklen_t Length = sizeof Address;
    getsockname(Socket, reinterpret_cast<sockaddr*>(&Address), &Length);
    GlobalTrace().SetListener(QStringLiteral("127.0.0.1"), ntohs(Address.sin_port));
}

TTraceListener::~TTraceListener() {
    GlobalTrace().SetListener(QStringLiteral("127.0.0.1"), 8908);
    close(Socket);
}

QList<QByteArray> TTraceListener::Receive(int WaitMs, int Count) {
    QList<QByteArray> Datagrams;
    QElapsedTimer Clock;
    Clock.start();
    while (Datagrams.size() < Count) {
        const int Left = WaitMs - int(Clock.elapsed());
        pollfd Ready{Socket, POLLIN, 0};
        if (Left <= 0 || poll(&Ready, 1, Left) <= 0)
            break;
        char Buffer[65536];
        const ssize_t Got = recv(Socket, Buffer, sizeof Buffer, 0);
        if (Got >= 0)
            Datagrams.append(QByteArray(Buffer, Got));
    }
    return Datagrams;
}
