#pragma once

#include "capture/vd_thread.h"

#include <pcap/pcap.h>
#include <vector>

class TCustomSnoop;

// The capture loop of one open TCustomSnoop. Frames to be delivered on the owner's thread are
// copied into a batch and handed over with one synchronised call per batch: whatever the library
// had ready, so that a busy link costs one thread switch per batch rather than per frame.
class TSnoopThread final : public TVDThread {
    Q_OBJECT

public:
    explicit TSnoopThread(TCustomSnoop* Component);
    ~TSnoopThread() override;

    // Asks the loop to end, wakes it from a wait for frames, and waits for it (bounded by
    // WaitTimeout).
    bool Close();

protected:
    void Run() override;

private:
    struct TBatch {
        std::vector<pcap_pkthdr> Headers;
        std::vector<size_t> Offsets;
        std::vector<uint8_t> Bytes;
        void Add(const pcap_pkthdr* Header, const uint8_t* Data);
        bool Full() const;
        bool Empty() const { return Headers.empty(); }
        void Clear();
    };

    template <class TSource> bool ReadLoop(TSource& Source, bool Synchronised);
    void Deliver(const pcap_pkthdr* Header, const uint8_t* Data);
    void Flush(TBatch& Batch);
    void NotifyEnded();

    TCustomSnoop* Component;
    int WakeFd = -1; // readable once the stop is asked
};
