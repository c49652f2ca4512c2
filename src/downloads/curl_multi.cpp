/*
 * Runs libcurl's multi interface on the Qt event loop of one thread. libcurl reports the sockets
 * and the time-out it needs through SocketCallback and TimerCallback, which keep one notifier per
 * socket and direction and one single-shot timer. Each notifier or timer that fires calls Action,
 * which lets libcurl work, then hands finished transfers to their callbacks, and last applies the
 * additions and removals asked for while libcurl was inside its callbacks. Depth marks that
 * window; Running maps each easy handle to its completion callback.
 */
#include "downloads/curl_multi.h"

#include <QSocketNotifier>
#include <algorithm>

TCurlMulti& TCurlMulti::ForThisThread() {
    // thread_local gives each thread its own multi handle, notifiers and timer, which have to live
    // in the thread whose event loop drives them.
    static thread_local TCurlMulti Instance;
    return Instance;
}

TCurlMulti::TCurlMulti() {
    // The function-local static runs curl_global_init once per process, in whichever thread builds
    // the first instance.
    static const bool Initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    Q_UNUSED(Initialised);
    Multi = curl_multi_init();
    curl_multi_setopt(Multi, CURLMOPT_SOCKETFUNCTION, &TCurlMulti::SocketCallback);
    curl_multi_setopt(Multi, CURLMOPT_SOCKETDATA, this);
    curl_multi_setopt(Multi, CURLMOPT_TIMERFUNCTION, &TCurlMulti::TimerCallback);
    curl_multi_setopt(Multi, CURLMOPT_TIMERDATA, this);
    Timeout.setSingleShot(true);
    // The expiry of libcurl's timer is reported as a time-out action that names no socket.
    connect(&Timeout, &QTimer::timeout, this, [this] { Action(CURL_SOCKET_TIMEOUT, 0); });
}

TCurlMulti::~TCurlMulti() {
    // Transfers still running are taken out of the multi handle without their callbacks being
    // called.
    for (auto& [Easy, Done] : Running)
        curl_multi_remove_handle(Multi, Easy);
    for (auto& [Socket, W] : Watches) {
        delete W.Read;
        delete W.Write;
    }
    curl_multi_cleanup(Multi);
}

void TCurlMulti::Add(CURL* Easy, TDone Done) {
    // While libcurl runs a callback the multi handle must not be changed, so the addition waits in
    // PendingAdds until RunDeferred.
    if (InsideCurl()) {
        PendingAdds.emplace_back(Easy, std::move(Done));
        return;
    }
    Running[Easy] = std::move(Done);
    curl_multi_add_handle(Multi, Easy);
}

void TCurlMulti::Remove(CURL* Easy) {
    // A handle still waiting to be added never reached libcurl, so dropping it from the queue is
    // enough.
    const auto Waiting = std::find_if(PendingAdds.begin(), PendingAdds.end(),
                                      [Easy](const auto& P) { return P.first == Easy; });
    if (Waiting != PendingAdds.end()) {
        PendingAdds.erase(Waiting);
        return;
    }
    // Handles that are unknown or already finished (ReadFinished erased them) are ignored, so a
    // second Remove does nothing.
    if (Running.erase(Easy) == 0)
        return;
    if (InsideCurl())
        PendingRemovals.push_back(Easy);
    else
        curl_multi_remove_handle(Multi, Easy);
}

int TCurlMulti::SocketCallback(CURL*, curl_socket_t Socket, int What, void* Self, void*) {
    auto* Me = static_cast<TCurlMulti*>(Self);
    if (What == CURL_POLL_REMOVE)
        Me->Unwatch(Socket);
    else
        Me->Watch(Socket, What);
    return 0;
}

int TCurlMulti::TimerCallback(CURLM*, long TimeoutMs, void* Self) {
    auto* Me = static_cast<TCurlMulti*>(Self);
    // libcurl passes -1 to cancel its time-out; 0 starts the timer for the next pass of the loop,
    // so the action still runs outside this callback.
    if (TimeoutMs < 0)
        Me->Timeout.stop();
    else
        Me->Timeout.start(int(TimeoutMs));
    return 0;
}

// Notifiers are made and removed here, at once: a socket number libcurl closed may come back at
// once for another connection.
void TCurlMulti::Watch(curl_socket_t Socket, int What) {
    // operator[] creates an empty entry for a new socket; each direction is then created or
    // deleted to match What.
    TWatch& W = Watches[Socket];
    Follow(W.Read, Socket, QSocketNotifier::Read, What == CURL_POLL_IN || What == CURL_POLL_INOUT);
    Follow(W.Write, Socket, QSocketNotifier::Write,
           What == CURL_POLL_OUT || What == CURL_POLL_INOUT);
}

// Makes or removes the notifier of one direction as libcurl wants it.
void TCurlMulti::Follow(QSocketNotifier*& Notifier, curl_socket_t Socket,
                        QSocketNotifier::Type Type, bool Wanted) {
    if (Wanted && !Notifier) {
        Notifier = new QSocketNotifier(Socket, Type, this);
        // The notifier that fires tells libcurl whether the socket became readable or writable.
        const int Event = Type == QSocketNotifier::Read ? CURL_CSELECT_IN : CURL_CSELECT_OUT;
        connect(Notifier, &QSocketNotifier::activated, this,
                [this, Socket, Event] { Action(Socket, Event); });
    } else if (!Wanted && Notifier) {
        delete Notifier;
        Notifier = nullptr;
    }
}

void TCurlMulti::Unwatch(curl_socket_t Socket) {
    const auto Found = Watches.find(Socket);
    // A socket that was never watched has no entry.
    if (Found == Watches.end())
        return;
    delete Found->second.Read;
    delete Found->second.Write;
    Watches.erase(Found);
}

void TCurlMulti::Action(curl_socket_t Socket, int Events) {
    int Active = 0;
    // Depth is raised only around curl_multi_socket_action, the call during which libcurl runs its
    // callbacks and Add and Remove must wait.
    ++Depth;
    curl_multi_socket_action(Multi, Socket, Events, &Active);
    --Depth;
    // Finished transfers are read after Depth is back to zero, so a Done callback can call Add or
    // Remove directly.
    ReadFinished();
    RunDeferred();
}

void TCurlMulti::ReadFinished() {
    int Left = 0;
    while (CURLMsg* Message = curl_multi_info_read(Multi, &Left)) {
        if (Message->msg != CURLMSG_DONE)
            continue;
        CURL* Easy = Message->easy_handle;
        const CURLcode Result = Message->data.result;
        // The handle has left the multi handle before its callback runs.
        curl_multi_remove_handle(Multi, Easy);
        const auto Found = Running.find(Easy);
        // A transfer stopped by Remove before its end was read has no entry here, so nothing is
        // reported for it.
        if (Found == Running.end())
            continue;
        // The callback is moved out and its entry erased before the call; if Done adds the same
        // handle again, the erase cannot wipe out the new entry.
        TDone Done = std::move(Found->second);
        Running.erase(Found);
        Done(Result);
    }
}

void TCurlMulti::RunDeferred() {
    // Removals run before additions: a handle removed and then added again within one callback is
    // first detached, then attached, in that order.
    for (CURL* Easy : std::exchange(PendingRemovals, {}))
        curl_multi_remove_handle(Multi, Easy);
    for (auto& [Easy, Done] : std::exchange(PendingAdds, {}))
        Add(Easy, std::move(Done));
}
