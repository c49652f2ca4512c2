#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

// Ctrl+C (SIGINT) and SIGTERM delivered as an ordinary call on the event loop's thread.
class TInterruptSignal final : public QObject {
public:
    explicit TInterruptSignal(std::function<void()> OnInterrupt, QObject* Parent = nullptr);
    ~TInterruptSignal() override;

private:
    std::function<void()> OnInterrupt;
    QSocketNotifier* Notifier = nullptr;
};
