/*
 * Turns SIGINT and SIGTERM into a call on the event loop's thread. The signal handler only writes
 * one byte to a non-blocking pipe. A notifier on the pipe's read end wakes the loop, which drains
 * the pipe and calls the handler.
 */
#include "platform/interrupt_signal.h"

#include <QSocketNotifier>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {
int Pipe[2] = {-1, -1};

void OnSignal(int) {
    const char Byte = 1;
    [[maybe_unused]] const auto Written = write(Pipe[1], &Byte, 1);
}
} // namespace

TInterruptSignal::TInterruptSignal(std::function<void()> Handler, QObject* Parent)
    : QObject(Parent), OnInterrupt(std::move(Handler)) {
    // The pipe is made once and shared by every instance; if it cannot be made, neither the
    // notifier nor the handlers are installed.
    if (Pipe[0] < 0 && pipe2(Pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    Notifier = new QSocketNotifier(Pipe[0], QSocketNotifier::Read, this);
    connect(Notifier, &QSocketNotifier::activated, this, [this] {
        char Bytes[16];
        // Draining every byte folds several quick signals into one call.
        while (read(Pipe[0], Bytes, sizeof Bytes) > 0) {
        }
        if (OnInterrupt)
            OnInterrupt();
    });
    struct sigaction Action {};
    Action.sa_handler = OnSignal;
    sigemptyset(&Action.sa_mask);
    Action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &Action, nullptr);
    sigaction(SIGTERM, &Action, nullptr);
}

TInterruptSignal::~TInterruptSignal() {
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
}
