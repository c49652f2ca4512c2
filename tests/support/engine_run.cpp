/*
 * Hooks the engine's callbacks so that its end, its messages and its stats calls are recorded. It
 * also spins the Qt event loop in short slices until a condition holds or a time limit passes.
 */
#include "support/engine_run.h"

#include <QCoreApplication>
#include <QElapsedTimer>

TEngineRun::TEngineRun(TMultipartHttpDownloader& Engine) : Engine(Engine) {
    Engine.OnRequestDone = [this](QObject*, int Code, const QString& Reason) {
        // Setting Ended is what stops Wait.
        Outcome = TEngineOutcome{true, Code, Reason};
        ++Ends;
    };
    Engine.OnDisplay = [this](QObject*, const QString& Msg) { Displayed.append(Msg); };
    Engine.OnShowStats = [this](QObject*) { ++Stats; };
}

TEngineOutcome TEngineRun::Wait(int TimeoutMs, const std::function<void()>& Step) {
    // This reset keeps an end from an earlier run from satisfying the new wait; Ends goes on
    // counting every end.
    Outcome = TEngineOutcome();
    QElapsedTimer Clock;
    Clock.start();
    while (!Outcome.Ended && Clock.elapsed() < TimeoutMs) {
        // Each slice lasts at most 5 ms, so Step and the clock are checked often.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (Step)
            Step();
    }
    return Outcome;
}

void ServeFor(int Ms) {
    QElapsedTimer Clock;
    Clock.start();
    while (Clock.elapsed() < Ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

bool ServeUntil(const std::function<bool()>& Done, int Ms) {
    QElapsedTimer Clock;
    Clock.start();
    while (!Done() && Clock.elapsed() < Ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    // Done is checked once more after time runs out, so a last-moment success is still reported.
    return Done();
}
