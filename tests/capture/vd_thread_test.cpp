/*
 * Tests the life cycle of TVDThread through TTestThread, a subclass whose Run sets Started and
 * then calls a body that each test plugs in. Each test calls Open, Close and VDWaitFor in turn and
 * checks State and LastErrorCode after each call. The expected states are vtsClosed before Open,
 * vtsRunning after it, vtsClosing while a closed body still runs, and vtsFinished at the end.
 * TTraceListener catches the trace lines, which are compared from offset 9, after the
 * thread-number prefix. Synchronize runs its handler on the thread that owns the worker, so the
 * tests wait through ServeUntil on that thread instead of sleeping.
 */
#include "capture/vd_thread.h"
#include "support/engine_run.h"
#include "support/trace_listener.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <atomic>
#include <gtest/gtest.h>
#include <stdexcept>

namespace {
// A worker whose body is given by the test.
class TTestThread final : public TVDThread {
    Q_OBJECT

public:
    // Shutdown runs in this derived destructor, before the members are destroyed, so Body and
    // Started still exist while the worker's Run may be using them.
    ~TTestThread() override { Shutdown(); }
    // Set before Open. When it is empty, Run returns at once and the thread finishes on its own,
    // with no Close needed.
    std::function<void(TTestThread&)> Body;
    // Atomic because Run writes it on the worker thread while the test reads it on its own thread.
    std::atomic<bool> Started{false};
    using TVDThread::Synchronize;

protected:
    // Started is set before the body runs, so a test can tell from it alone whether the worker
    // ever began.
    void Run() override {
        Started = true;
        if (Body)
            Body(*this);
    }
};

// Serves the owner's side until Done holds or Ms pass.

void RunUntilTerminated(TTestThread& T) {
    // Polls every millisecond until Terminated turns true, which the tests bring about with Close.
    while (!T.Terminated())
        QThread::msleep(1);
}

TEST(VDThread, is_created_suspended_and_runs_only_once_opened) {
    TTestThread Thread;
    Thread.Body = RunUntilTerminated;
    EXPECT_EQ(Thread.State(), vtsClosed);
    // Fifty milliseconds with no Open is enough time for a worker that started at creation to set
    // Started, and the check below expects it still false.
    QThread::msleep(50);
    EXPECT_FALSE(Thread.Started);
    ASSERT_TRUE(Thread.Open());
    EXPECT_EQ(Thread.State(), vtsRunning);
    // Open may return before Run has begun, so the test waits for Started instead of reading it at
    // once.
    EXPECT_TRUE(ServeUntil([&] { return Thread.Started.load(); }));
    EXPECT_TRUE(Thread.Close());
    EXPECT_EQ(Thread.VDWaitFor(), 0);
    EXPECT_EQ(Thread.State(), vtsFinished);
    EXPECT_EQ(Thread.LastErrorCode, 0);
}

TEST(VDThread, open_twice_is_refused_with_one_trace_line) {
    TTraceListener Listener;
    TTestThread Thread;
    Thread.Body = RunUntilTerminated;
    ASSERT_TRUE(Thread.Open());
    // A second Open while the thread runs fails, sets LastErrorCode and writes exactly one trace
    // line.
    EXPECT_FALSE(Thread.Open());
    EXPECT_EQ(Thread.LastErrorCode, VDERR_NOT_CLOSED_STATE);
    const auto Lines = Listener.Receive(300);
    ASSERT_EQ(Lines.size(), 1);
    // mid(9) drops the prefix of eight hex digits and a blank.
    EXPECT_EQ(Lines[0].mid(9), "[VDThread] TVDThread.Open Error=VDERR_NOT_CLOSED_STATE");
}

TEST(VDThread, a_finished_thread_cannot_be_used_again) {
    TTestThread Thread;
    ASSERT_TRUE(Thread.Open());
    // With no Body the state reaches vtsFinished without any Close.
    ASSERT_TRUE(ServeUntil([&] { return Thread.State() == vtsFinished; }));
    EXPECT_EQ(Thread.VDWaitFor(), 0) << "returns at once when not running";
    TTraceListener Listener;
    EXPECT_FALSE(Thread.Open());
    EXPECT_EQ(Thread.LastErrorCode, VDERR_NOT_CLOSED_STATE);
    const auto Lines = Listener.Receive(300);
    // Lines[0] is left unchecked, while Lines[1] and Lines[3] must be the same row of asterisks
    // around the message in Lines[2].
    ASSERT_EQ(Lines.size(), 4);
    EXPECT_EQ(Lines[1].mid(9), "[VDThread] " + QByteArray(46, '*'));
    EXPECT_EQ(Lines[2].mid(9),
              "[VDThread] TVDThread.Open can not use thread any more(TTestThread)");
    EXPECT_EQ(Lines[3], Lines[1]);
}

TEST(VDThread, close_of_a_thread_never_opened_is_refused_quietly) {
    TTraceListener Listener;
    TTestThread Thread;
    // On a thread that was never opened, VDWaitFor returns 0 at once and Close is refused without
    // a trace line, unlike a refused Open.
    EXPECT_EQ(Thread.VDWaitFor(), 0);
    EXPECT_FALSE(Thread.Close());
    EXPECT_EQ(Thread.LastErrorCode, VDERR_NOT_OPEN_STATE);
    EXPECT_TRUE(Listener.Receive(200).isEmpty());
}

TEST(VDThread, the_first_error_code_is_kept_until_the_next_open) {
    TTestThread Thread;
    Thread.Body = RunUntilTerminated;
    // Two failed Closes leave the same code.
    EXPECT_FALSE(Thread.Close());
    EXPECT_FALSE(Thread.Close());
    EXPECT_EQ(Thread.LastErrorCode, VDERR_NOT_OPEN_STATE);
    ASSERT_TRUE(Thread.Open());
    // A successful Open resets the code to 0, and the next failure then writes its own code.
    EXPECT_EQ(Thread.LastErrorCode, 0);
    EXPECT_FALSE(Thread.Open());
    EXPECT_EQ(Thread.LastErrorCode, VDERR_NOT_CLOSED_STATE);
}

TEST(VDThread, a_bad_priority_fails_the_open) {
    TTraceListener Listener;
    TTestThread Thread;
    // With Priority 7 the Open fails and the state stays vtsClosed. With -1 the same object opens,
    // so a failed priority does not use the thread up.
    Thread.Priority = 7;
    EXPECT_FALSE(Thread.Open());
    EXPECT_EQ(Thread.State(), vtsClosed);
    EXPECT_EQ(Thread.LastErrorCode, VDERR_ERROR_IN_SETTHREADPRIORITY);
    const auto Lines = Listener.Receive(300);
    ASSERT_EQ(Lines.size(), 1);
    // The line continues after GetLastError= with a value the test does not fix, so only the text
    // is searched for.
    EXPECT_TRUE(
        Lines[0].contains("TVDThread.Open Error=VDERR_ERROR_IN_SETTHREADPRIORITY GetLastError="));
    Thread.Priority = -1;
    EXPECT_TRUE(Thread.Open()) << "a failed open leaves the thread usable";
}

TEST(VDThread, wait_gives_up_after_the_time_out_when_the_body_ignores_terminate) {
    std::atomic<bool> Release{false};
    TTraceListener Listener;
    {
        TTestThread Thread;
        // The body ignores Terminated and spins on Release. Close therefore succeeds, but the
        // state stays vtsClosing and VDWaitFor gives up with VDERR_WAIT_TIMEOUT after at least
        // these 200 ms.
        Thread.WaitTimeout = 200;
        Thread.Body = [&](TTestThread&) {
            while (!Release)
                QThread::msleep(1);
        };
        ASSERT_TRUE(Thread.Open());
        ASSERT_TRUE(Thread.Close());
        EXPECT_EQ(Thread.State(), vtsClosing);
        QElapsedTimer Clock;
        Clock.start();
        EXPECT_EQ(Thread.VDWaitFor(), VDERR_WAIT_TIMEOUT);
        EXPECT_GE(Clock.elapsed(), 200);
        const auto Lines = Listener.Receive(300);
        ASSERT_EQ(Lines.size(), 3);
        // The three expected lines are a row of 37 asterisks, the message, and a third line left
        // unchecked.
        EXPECT_EQ(Lines[0].mid(9), "[VDThread] " + QByteArray(37, '*'));
        EXPECT_EQ(Lines[1].mid(9), "[VDThread] TVDThread.VDWaitFor time elapsed (TTestThread)");
        // Release lets the body return before the scope ends, so the destructor's Shutdown meets a
        // body that finishes.
        Release = true;
    }
}

TEST(VDThread, an_exception_from_the_body_ends_the_thread_with_a_trace) {
    TTraceListener Listener;
    TTestThread Thread;
    // The test expects the state to reach vtsFinished anyway, and the exception's text boom to end
    // the trace line.
    Thread.Body = [](TTestThread&) { throw std::runtime_error("boom"); };
    ASSERT_TRUE(Thread.Open());
    ASSERT_TRUE(ServeUntil([&] { return Thread.State() == vtsFinished; }));
    const auto Lines = Listener.Receive(300);
    ASSERT_EQ(Lines.size(), 3);
    EXPECT_EQ(Lines[0].mid(9), "[VDThread] " + QByteArray(43, '*'));
    EXPECT_EQ(Lines[1].mid(9), "[VDThread] TVDThread.Execute Exception occured (TTestThread) boom");
}

TEST(VDThread, synchronised_calls_run_on_the_owner_thread_and_hand_back_exceptions) {
    TTestThread Thread;
    Qt::HANDLE RanOn = nullptr;
    std::atomic<bool> Rethrown{false};
    Thread.Body = [&](TTestThread& T) {
        // The handler stores the id of the thread it runs on, and the test compares it with its
        // own id after the worker finishes.
        T.Synchronize([&] { RanOn = QThread::currentThreadId(); });
        try {
            // The exception is thrown on the owner thread and is expected to come back out of
            // Synchronize in the worker, where this catch sets Rethrown.
            T.Synchronize([] { throw std::runtime_error("handler failed"); });
        } catch (const std::runtime_error&) {
            Rethrown = true;
        }
    };
    ASSERT_TRUE(Thread.Open());
    ASSERT_TRUE(ServeUntil([&] { return Thread.State() == vtsFinished; }));
    EXPECT_EQ(RanOn, QThread::currentThreadId());
    EXPECT_TRUE(Rethrown);
}

TEST(VDThread, closing_serves_a_worker_blocked_in_a_synchronised_call) {
    // Held in a unique_ptr so that reset runs the destructor at a chosen point, after VDWaitFor.
    auto Thread = std::make_unique<TTestThread>();
    std::atomic<int> Calls{0};
    Thread->Body = [&](TTestThread& T) {
        // The worker calls Synchronize in a loop, so it is likely waiting on the owner when Close
        // comes. Calls > 3 shows the owner has already served several calls.
        while (!T.Terminated())
            T.Synchronize([&] { ++Calls; });
    };
    ASSERT_TRUE(Thread->Open());
    ASSERT_TRUE(ServeUntil([&] { return Calls > 3; }));
    Thread->Close();
    // The expected result is 0 and not VDERR_WAIT_TIMEOUT, even with a delivery still pending at
    // Close.
    EXPECT_EQ(Thread->VDWaitFor(), 0) << "no time-out while a delivery waits";
    Thread.reset();
}
} // namespace

#include "vd_thread_test.moc"
