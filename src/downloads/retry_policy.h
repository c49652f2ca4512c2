#pragma once

// When a failed request is tried again, and after how long.
struct TRetryPolicy {
    // Waits from RetryDelayMs doubling to MaxRetryDelayMs, or what the server's Retry-After
    // asks, up to MaxRetryAfterSec.
    int RetryDelayMs = 1000;
    int MaxRetryDelayMs = 30000;
    int MaxRetryAfterSec = 120;
    // A failure that passes (a connection refused, reset or timed out; 408, 429, 500, 502, 503,
    // 504) is tried again up to MaxTries times in a row: 1 + 2 + 4 + 8 + 16 s of waiting, so a
    // dead server is given up in half a minute.
    int MaxTries = 5;
    // Once the first answer brought the resource, any refusal of a part (an error page from
    // one server behind a balancer, mostly) is tried again up to MaxRefusalTries times:
    // 1 + 2 + 4 s before a lasting one ends the download.
    int MaxRefusalTries = 3;

    // Whether a request that failed Failures times in a row before this one is tried again.
    // AfterGoodAnswer: the resource was already served in this run.
    bool TryAgain(int ConnectionCode, int HttpStatus, int Failures, bool AfterGoodAnswer) const;
    // The wait before the next try.
    int DelayMs(int Failures, int RetryAfterSec) const;
};
