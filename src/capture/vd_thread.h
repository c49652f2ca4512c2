#pragma once

#include <QThread>
#include <atomic>
#include <cstdint>
#include <functional>

enum TVDThreadState : uint8_t {
    vtsFinished = 0, // the thread function has returned; the object can never run again
    vtsClosed = 1,   // created (suspended) and not started, or a start failed
    vtsOpening = 2,  // inside Open
    vtsRunning = 3,  // opened; the thread runs (or waits to be resumed)
    vtsClosing = 4,  // Close has asked the thread to end
};

constexpr int VDERR_NOT_CLOSED_STATE = 8007;
constexpr int VDERR_NOT_OPEN_STATE = 8008;
constexpr int VDERR_WAIT_TIMEOUT = 8501;
constexpr int VDERR_ERROR_IN_SETTHREADPRIORITY = 8507;

// A worker thread with an explicit open/close life: created suspended, started by Open, asked to
// end by Close, waited for with a bounded VDWaitFor. Used once: a finished thread cannot be
// opened again. Open, Close, VDWaitFor and the destructor run on the owner's thread; Run on the
// worker.
class TVDThread : public QThread {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TVDThread)

public:
    explicit TVDThread(QObject* Parent = nullptr);
    ~TVDThread() override;

    bool Open();
    bool Close();
    // 0 once the thread is no longer running, VDERR_WAIT_TIMEOUT after WaitTimeout ms.
    int VDWaitFor();

    TVDThreadState State() const { return TVDThreadState(StateValue.load()); }
    bool Terminated() const { return TerminatedFlag.load(); }
    void Terminate() { TerminatedFlag = true; }
    void Resume();

    // The first failure code since the last start of Open; 0 when none.
    int LastErrorCode = 0;
    int WaitTimeout = 10000;
    // Thread priority in the classic scale: -15 idle, -2 .. 2, 15 time-critical; 0 normal.
    int Priority = 0;
    bool ResumeOnOpen = true;

protected:
    // Ends the thread: Close, the bounded wait, then a wait without limit that keeps serving the
    // synchronised calls. A subclass calls it first thing in its destructor, while Run still
    // has an object to run on.
    void Shutdown();
    // The work loop; must return soon after Terminated becomes true.
    virtual void Run() = 0;
    // Runs Method on the owner's thread and waits until it has returned; an exception it raises
    // is raised again here.
    void Synchronize(const std::function<void()>& Method);

private:
    void run() final;
    void Execute();
    void RecordError(int Code);
    // Runs the synchronised calls waiting for the owner's thread, and only those.
    void ServeSynchronizedCalls();

    std::atomic<uint8_t> StateValue{vtsClosed};
    std::atomic<bool> TerminatedFlag{false};
    QThread::Priority StartPriority = QThread::InheritPriority;
};
