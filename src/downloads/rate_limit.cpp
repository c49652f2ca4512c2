#include "downloads/rate_limit.h"

#include <QDateTime>
#include <atomic>

namespace {
std::atomic<qint64> Limit{0};

qint64 NowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}
} // namespace

void TRateLimit::SetBytesPerSecond(qint64 Rate) {
    Limit = qMax<qint64>(0, Rate);
}

qint64 TRateLimit::BytesPerSecond() {
    return Limit;
}

TRateLimit& TRateLimit::ForThisThread() {
    static thread_local TRateLimit Mine;
    return Mine;
}

TRateLimit::TRateLimit() {
    Tick.setInterval(TickMs);
    connect(&Tick, &QTimer::timeout, this, &TRateLimit::Refill);
}

bool TRateLimit::Take(CURL* Easy, qint64 Length) {
    const qint64 Rate = Limit;
    if (Rate <= 0)
        return true;
    if (LastRefillMs < 0) { // the first data under a limit: a budget of one tick
        LastRefillMs = NowMs();
        Budget = Rate * TickMs / 1000;
    }
    if (!Tick.isActive()) { // the time the tick rested counts as if it had run
        TopUp(Rate);
        Tick.start();
    }
    if (Budget <= 0) {
        if (!Paused.contains(Easy))
            Paused.append(Easy);
        return false;
    }
    Budget -= Length; // a chunk may overdraw: the next refills pay it back
    return true;
}

void TRateLimit::Forget(CURL* Easy) {
    Paused.removeAll(Easy);
    Round.removeAll(Easy);
}

// A burst of at most four ticks' worth after a quiet time (a late tick loses nothing). True
// when the budget is full.
bool TRateLimit::TopUp(qint64 Rate) {
    const qint64 Now = NowMs();
    const qint64 Cap = qMax<qint64>(1, Rate * 4 * TickMs / 1000);
    Budget = Rate <= 0 ? 0 : qMin(Cap, Budget + Rate * (Now - LastRefillMs) / 1000);
    LastRefillMs = Now;
    return Budget >= Cap;
}

void TRateLimit::Refill() {
    const qint64 Rate = Limit;
    const bool Full = TopUp(Rate);
    // Continued in turn. A continued transfer may take data at once, and what its handlers do
    // may end others of this round: those are forgotten, never continued.
    Round = std::exchange(Paused, {});
    while (!Round.isEmpty()) {
        CURL* Easy = Round.takeFirst();
        if (Rate <= 0 || Budget > 0)
            curl_easy_pause(Easy, CURLPAUSE_CONT);
        else
            Paused.append(Easy);
    }
    // Nothing waits: the tick rests until data comes again, instead of waking the thread
    // twenty times a second for nothing.
    if (Paused.isEmpty() && (Rate <= 0 || Full))
        Tick.stop();
    if (Rate <= 0)
        LastRefillMs = -1;
}
