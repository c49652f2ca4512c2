#pragma once

#include <QList>
#include <QObject>
#include <QTimer>
#include <curl/curl.h>

// One speed limit for every download of the process together: the transfers of a thread share a
// budget of bytes that refills BytesPerSecond over time. A transfer whose data finds the budget
// spent is paused (its write callback answers CURL_WRITEFUNC_PAUSE, libcurl keeps the data) and
// goes on when the budget has refilled.
class TRateLimit final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TRateLimit)

public:
    // 0: no limit. For every thread's transfers; takes effect at once.
    static void SetBytesPerSecond(qint64 Rate);
    static qint64 BytesPerSecond();

    static TRateLimit& ForThisThread();

    // Whether Length bytes that Easy received may be taken now; false: Easy is to pause, and is
    // continued once the budget allows.
    bool Take(CURL* Easy, qint64 Length);
    // Easy ends or is cleaned up: it is never continued.
    void Forget(CURL* Easy);

    static constexpr int TickMs = 50;

private:
    TRateLimit();
    bool TopUp(qint64 Rate);
    void Refill();

    QTimer Tick;
    QList<CURL*> Paused;
    QList<CURL*> Round; // being continued by Refill
    qint64 Budget = 0;
    qint64 LastRefillMs = -1;
};
