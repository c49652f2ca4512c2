#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <curl/curl.h>
#include <functional>
#include <unordered_map>
#include <vector>

// libcurl's multi interface driven by the Qt event loop of the thread that uses it: a socket
// notifier per socket and direction as libcurl asks, one single-shot timer for its time-outs.
// Transfers are added and removed through it; while libcurl is running a callback, additions and
// removals wait until it has returned.
class TCurlMulti final : public QObject {
    Q_OBJECT

public:
    // Called once a transfer has ended, outside any libcurl callback.
    using TDone = std::function<void(CURLcode Result)>;

    static TCurlMulti& ForThisThread();
    ~TCurlMulti() override;

    void Add(CURL* Easy, TDone Done);
    // Stops a transfer without reporting it.
    void Remove(CURL* Easy);
    // True while libcurl runs one of its callbacks.
    bool InsideCurl() const { return Depth > 0; }

private:
    TCurlMulti();
    struct TWatch {
        QSocketNotifier* Read = nullptr;
        QSocketNotifier* Write = nullptr;
    };

    static int SocketCallback(CURL* Easy, curl_socket_t Socket, int What, void* Self, void*);
    static int TimerCallback(CURLM*, long TimeoutMs, void* Self);
    void Watch(curl_socket_t Socket, int What);
    void Follow(QSocketNotifier*& Notifier, curl_socket_t Socket, QSocketNotifier::Type Type,
                bool Wanted);
    void Unwatch(curl_socket_t Socket);
    void Action(curl_socket_t Socket, int Events);
    void ReadFinished();
    void RunDeferred();

    CURLM* Multi = nullptr;
    QTimer Timeout;
    std::unordered_map<curl_socket_t, TWatch> Watches;
    std::unordered_map<CURL*, TDone> Running;
    std::vector<std::pair<CURL*, TDone>> PendingAdds;
    std::vector<CURL*> PendingRemovals;
    int Depth = 0;
};
