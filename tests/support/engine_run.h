#pragma once

#include "downloads/multipart_downloader.h"

#include <QString>
#include <QStringList>
#include <functional>

// Drives a download engine to its end: the code and reason of OnRequestDone, everything it
// displayed, and the ranges it announced.
struct TEngineOutcome {
    bool Ended = false;
    int Code = -1;
    QString Reason;
};

class TEngineRun {
public:
    explicit TEngineRun(TMultipartHttpDownloader& Engine);

    // Serves the event loop until OnRequestDone or TimeoutMs; Step runs every few ms meanwhile.
    TEngineOutcome Wait(int TimeoutMs = 30000, const std::function<void()>& Step = {});

    QStringList Displayed;
    int Stats = 0;
    int Ends = 0; // OnRequestDone events in all

private:
    TMultipartHttpDownloader& Engine;
    TEngineOutcome Outcome;
};

// Runs the event loop for Ms milliseconds.
void ServeFor(int Ms);
// Runs the event loop until Done holds or Ms pass; whether Done holds.
bool ServeUntil(const std::function<bool()>& Done, int Ms = 10000);
