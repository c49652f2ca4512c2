/*
 * Sends trace lines as UDP datagrams through one socket, which lives as long as GlobalTrace's
 * static object. TraceFmt builds each line from the thread prefix and the format, putting the
 * arguments in place of %s and %d in order. It then hands the line to Send, which does nothing
 * while IsEnabled is false.
 */
#include "capture/vd_trace.h"

#include "common/socket_api.h"

#include <cstdio>

TVDTrace::TVDTrace() {
#ifdef _WIN32
    WSADATA Data;
    if (WSAStartup(MAKEWORD(2, 2), &Data) != 0)
        return;
#endif
    OpenSocket();
}

TVDTrace::~TVDTrace() {
    CloseSocket();
#ifdef _WIN32
    WSACleanup();
#endif
}

void TVDTrace::OpenSocket() {
    const auto Handle = socket(AF_INET, SOCK_DGRAM, 0);
    // A failed socket leaves the trace disabled, and every later line is dropped.
    if (Handle < 0) {
        CloseSocket();
        return;
    }
    Socket = intptr_t(Handle);
    ListenerAddr = inet_addr(ListenerHost.toLatin1().constData());
    IsEnabled = true;
}

void TVDTrace::CloseSocket() {
    if (Socket >= 0) {
#ifdef _WIN32
        closesocket(SOCKET(Socket));
#else
        close(int(Socket));
#endif
    }
    Socket = -1;
    IsEnabled = false;
}

void TVDTrace::SetListener(const QString& Host, int Port) {
    ListenerHost = Host;
    ListenerPort = Port;
    ListenerAddr = inet_addr(Host.toLatin1().constData());
}

void TVDTrace::Send(const char* Data, int Length) const {
    if (!IsEnabled)
        return;
    sockaddr_in To{};
    To.sin_family = AF_INET;
    To.sin_port = htons(uint16_t(ListenerPort));
    To.sin_addr.s_addr = ListenerAddr;
    sendto(decltype(socket(0, 0, 0))(Socket), Data, Length, 0,
           reinterpret_cast<const sockaddr*>(&To), sizeof To);
}

TVDTrace& GlobalTrace() {
    static TVDTrace Trace;
    return Trace;
}

uint32_t CurrentThreadNumber() {
#ifdef _WIN32
    return GetCurrentThreadId();
#else
    return uint32_t(gettid());
#endif
}

void TraceFmt(const char* Fmt, std::initializer_list<TTraceArg> Args) {
    TVDTrace& Trace = GlobalTrace();
    if (!Trace.Enabled())
        return;
    char Prefix[10];
    // Ten bytes hold the 8 hexadecimal digits, the blank and the terminating NUL. For example,
    // thread 0x1A2B gives "00001A2B ".
    std::snprintf(Prefix, sizeof Prefix, "%08X ", CurrentThreadNumber());
    QByteArray Line(Prefix);
    auto Next = Args.begin();
    for (const char* C = Fmt; *C; ++C) {
        // A %s or %d with no argument left, or any other % sequence, is copied as it stands. The
        // argument's own type decides the conversion, not the letter.
        if (*C == '%' && (C[1] == 's' || C[1] == 'd') && Next != Args.end()) {
            if (const auto* Text = std::get_if<QString>(&*Next))
                Line += Text->toLocal8Bit();
            else
                Line += QByteArray::number(std::get<qint64>(*Next));
            ++Next;
            ++C;
        } else {
            Line += *C;
        }
    }
    Trace.Send(Line.constData(), int(Line.size()));
}

void TraceMsg(const QString& Msg) {
    const QByteArray Fmt = Msg.toLocal8Bit();
    TraceFmt(Fmt.constData(), {});
}
