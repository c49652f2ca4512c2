/*
 * Decides from a failure count and the limits in TRetryPolicy whether a request is tried again,
 * and how long to wait first.
 */
#include "downloads/retry_policy.h"

#include "downloads/request_codes.h"

#include <QtGlobal>

bool TRetryPolicy::TryAgain(int ConnectionCode, int HttpStatus, int Failures,
                            bool AfterGoodAnswer) const {
    if (PassingFailure(ConnectionCode, HttpStatus) || (HttpStatus >= 200 && HttpStatus < 300))
        return Failures < MaxTries;
    return AfterGoodAnswer && ConnectionCode == ccCompleted && HttpStatus >= 400 &&
           Failures < MaxRefusalTries;
}

int TRetryPolicy::DelayMs(int Failures, int RetryAfterSec) const {
    // Doubles per failure: with Failures 2, 1000 << 2 gives 4000 ms. The shift is bounded to 20 so
    // it stays within 64 bits, and the result is capped at MaxRetryDelayMs.
    const qint64 Backoff =
        qMin<qint64>(qint64(RetryDelayMs) << qBound(0, Failures, 20), MaxRetryDelayMs);
    const qint64 Asked = qMin<qint64>(RetryAfterSec, MaxRetryAfterSec) * 1000;
    // The longer wait wins: a Retry-After of 300 s is cut to 120 s, giving 120000 ms, which beats
    // a 30000 ms backoff.
    return int(qMax(Backoff, Asked));
}
