/*
 * Builds TVDThread's life on top of QThread: Open maps the classic priority and starts the worker,
 * run records vtsFinished once Run returns, Close asks it to end, and VDWaitFor and Shutdown wait
 * for it. StateValue and TerminatedFlag are atomics that both threads share. Synchronize blocks
 * the worker on a queued call to the owner's thread. For that reason each wait on the owner's
 * thread keeps serving those calls, or the two threads would wait on each other.
 */
#include "capture/vd_thread.h"

#include "capture/vd_trace.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <cerrno>
#include <exception>
#include <optional>

#if defined(__SANITIZE_THREAD__)
extern "C" void __tsan_acquire(void* Address);
extern "C" void __tsan_release(void* Address);
#endif

namespace {
// The blocking hand-off of a synchronised call orders everything the worker did before it and
// everything the owner's thread did in it. Qt's semaphore that makes it is not instrumented, so
// ThreadSanitizer is told of that order here; elsewhere these do nothing.
void HandOver([[maybe_unused]] void* Token) {
#if defined(__SANITIZE_THREAD__)
    __tsan_release(Token);
#endif
}

void TakeOver([[maybe_unused]] void* Token) {
#if defined(__SANITIZE_THREAD__)
    __tsan_acquire(Token);
#endif
}
} // namespace

namespace {
QByteArray Stars(int Count) {
    return "[VDThread] " + QByteArray(Count, '*');
}

// Frames the message between two lines of StarCount stars, and each of the three lines goes out as
// its own datagram.
void TraceBox(int StarCount, const char* Fmt, std::initializer_list<TTraceArg> Args) {
    TraceMsg(QString::fromLatin1(Stars(StarCount)));
    TraceFmt(Fmt, Args);
    TraceMsg(QString::fromLatin1(Stars(StarCount)));
}

// Accepts only the seven values of the classic scale. Any other value, such as 3, gives nullopt,
// which makes Open fail.
std::optional<QThread::Priority> PriorityOf(int Classic) {
    switch (Classic) {
    case -15:
        return QThread::IdlePriority;
    case -2:
        return QThread::LowestPriority;
    case -1:
        return QThread::LowPriority;
    case 0:
        return QThread::InheritPriority;
    case 1:
        return QThread::HighPriority;
    case 2:
        return QThread::HighestPriority;
    case 15:
        return QThread::TimeCriticalPriority;
    default:
        return std::nullopt;
    }
}
} // namespace

TVDThread::TVDThread(QObject* Parent) : QThread(Parent) {}

TVDThread::~TVDThread() {
    Shutdown();
}

void TVDThread::Shutdown() {
    Close();
    if (State() == vtsRunning || State() == vtsClosing) {
        Resume(); // an opened thread still suspended runs, sees Terminated and ends
        VDWaitFor();
    }
    Terminate();
    // Without limit, but serving the synchronised calls, so that a worker blocked in one ends.
    while (!wait(QDeadlineTimer(5)))
        ServeSynchronizedCalls();
}

void TVDThread::RecordError(int Code) {
    // Keeps only the first failure, so that a later error cannot hide the cause. Open resets it to
    // 0.
    if (LastErrorCode == 0)
        LastErrorCode = Code;
}

bool TVDThread::Open() {
    if (State() != vtsClosed) {
        RecordError(VDERR_NOT_CLOSED_STATE);
        TraceMsg(QStringLiteral("[VDThread] TVDThread.Open Error=VDERR_NOT_CLOSED_STATE"));
        if (State() == vtsFinished)
            TraceBox(46, "[VDThread] TVDThread.Open can not use thread any more(%s)",
                     {QString::fromLatin1(metaObject()->className())});
        return false;
    }
    StateValue = vtsOpening;
    LastErrorCode = 0;
    const std::optional<QThread::Priority> Mapped = PriorityOf(Priority);
    if (!Mapped) {
        RecordError(VDERR_ERROR_IN_SETTHREADPRIORITY);
        TraceFmt("[VDThread] TVDThread.Open Error=VDERR_ERROR_IN_SETTHREADPRIORITY GetLastError=%d",
                 {qint64(EINVAL)});
        // A bad Priority leaves the object closed, so Open can be called again once Priority is
        // corrected.
        StateValue = vtsClosed;
        return false;
    }
    StartPriority = *Mapped;
    StateValue = vtsRunning;
    if (ResumeOnOpen)
        Resume();
    return true;
}

void TVDThread::Resume() {
    // start runs at most once. A running or finished thread is left as it is, so a second Resume
    // has no effect.
    if (!isRunning() && !isFinished())
        start(StartPriority);
}

bool TVDThread::Close() {
    uint8_t Running = vtsRunning;
    if (State() == vtsRunning) {
        Terminate();
        // The worker may finish at this very moment: vtsFinished must not be overwritten.
        StateValue.compare_exchange_strong(Running, vtsClosing);
        return true;
    }
    RecordError(VDERR_NOT_OPEN_STATE);
    return false;
}

int TVDThread::VDWaitFor() {
    QElapsedTimer Clock;
    Clock.start();
    while (State() == vtsRunning || State() == vtsClosing) {
        // A worker waiting in a synchronised call could not notice that it should end.
        ServeSynchronizedCalls();
        QThread::msleep(1);
        // With the default WaitTimeout of 10000, the loop gives up after about 10 s of 1 ms
        // sleeps, and the worker may still be running then.
        if (Clock.elapsed() > WaitTimeout) {
            TraceBox(37, "[VDThread] TVDThread.VDWaitFor time elapsed (%s)",
                     {QString::fromLatin1(metaObject()->className())});
            return VDERR_WAIT_TIMEOUT;
        }
    }
    return 0;
}

void TVDThread::run() {
    Execute();
    // Set after Run has returned or thrown. This ends VDWaitFor's loop and makes Open refuse this
    // object from then on.
    StateValue = vtsFinished;
}

void TVDThread::Execute() {
    try {
        Run();
    } catch (const std::exception& Error) {
        TraceBox(
            43, "[VDThread] TVDThread.Execute Exception occured (%s) %s",
            {QString::fromLatin1(metaObject()->className()), QString::fromLocal8Bit(Error.what())});
    } catch (...) {
        TraceBox(
            43, "[VDThread] TVDThread.Execute Exception occured (%s) %s",
            {QString::fromLatin1(metaObject()->className()), QStringLiteral("unknown exception")});
    }
}

void TVDThread::Synchronize(const std::function<void()>& Method) {
    // On the owner's thread itself, a blocking queued call would wait forever, so Method runs
    // directly.
    if (QThread::currentThread() == thread()) {
        Method();
        return;
    }
    std::exception_ptr Error;
    int Token = 0;
    HandOver(&Token);
    QMetaObject::invokeMethod(
        this,
        [&] {
            TakeOver(&Token);
            try {
                Method();
            } catch (...) {
                // The exception is caught on the owner's thread and carried back, because it
                // cannot cross the queued call by itself.
                Error = std::current_exception();
            }
            HandOver(&Token);
        },
        Qt::BlockingQueuedConnection);
    TakeOver(&Token);
    if (Error)
        std::rethrow_exception(Error);
}

void TVDThread::ServeSynchronizedCalls() {
    // Sends only the MetaCall events posted to this object, which are the queued calls made by
    // Synchronize. All other events stay queued.
    if (QThread::currentThread() == thread())
        QCoreApplication::sendPostedEvents(this, QEvent::MetaCall);
}
