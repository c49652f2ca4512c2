#pragma once

#include <QByteArray>
#include <QList>

// Receives the trace datagrams while it lives: points the program's trace at a UDP port of its
// own on 127.0.0.1 and back at the usual listener when destroyed.
class TTraceListener {
public:
    TTraceListener();
    ~TTraceListener();
    TTraceListener(const TTraceListener&) = delete;
    TTraceListener& operator=(const TTraceListener&) = delete;

    // Every datagram that arrives within WaitMs (the wait ends early once Count have come).
    QList<QByteArray> Receive(int WaitMs = 200, int Count = 1000);

private:
    int Socket = -1;
};
