#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <initializer_list>
#include <variant>

// Debug trace: every line goes as one UDP datagram to a listener on this machine (127.0.0.1,
// port 8908 unless set otherwise), so that a separate viewer can follow the capture. A datagram
// holds the calling thread's identifier as 8 upper-case hexadecimal digits, one blank and the
// message, with no terminator. Usable from any thread; when the socket cannot be made the lines
// are dropped without notice.
class TVDTrace final {
public:
    TVDTrace();
    ~TVDTrace();
    TVDTrace(const TVDTrace&) = delete;
    TVDTrace& operator=(const TVDTrace&) = delete;

    bool Enabled() const { return IsEnabled; }

    // Points the trace at another listener; call before any thread traces.
    void SetListener(const QString& Host, int Port);

    // Sends one datagram; the result of the send is not looked at.
    void Send(const char* Data, int Length) const;

private:
    void OpenSocket();
    void CloseSocket();

    bool IsEnabled = false;
    intptr_t Socket = -1;
    QString ListenerHost = QStringLiteral("127.0.0.1");
    int ListenerPort = 8908;
    uint32_t ListenerAddr = 0; // network byte order
};

// The one trace of the program, alive from start to end.
TVDTrace& GlobalTrace();

using TTraceArg = std::variant<qint64, QString>;

// Formats Fmt with Args (%s takes a text, %d a number, in order) and sends the line.
void TraceFmt(const char* Fmt, std::initializer_list<TTraceArg> Args);
void TraceMsg(const QString& Msg);

// The identifier that starts every trace line of the calling thread.
uint32_t CurrentThreadNumber();
