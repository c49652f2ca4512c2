#pragma once

#include "common/ip_address.h"
#include "detection/tcp_record.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <list>
#include <optional>
#include <unordered_map>

// The GET requests waiting for their responses, in arrival order. A response is paired with the
// oldest request sent to its source address from its destination port; both the pairing and the
// insertion cost the same however many requests wait. The list is bounded: past MaxCount entries,
// MaxBytes of stored requests, or MaxAgeMs of waiting, the oldest entries are dropped first.
class TPendingRequests {
public:
    struct TLimits {
        qsizetype MaxCount = 100000;
        qint64 MaxBytes = 64ll * 1024 * 1024;
        qint64 MaxAgeMs = 5 * 60 * 1000;
    };

    TPendingRequests() = default;
    explicit TPendingRequests(TLimits Limits) : Limits(Limits) {}

    void Append(TTcpRecord Record, const TIpAddress& DstAddr, qint64 NowMs);

    // Removes and returns the oldest request to DstAddr from SrcPort, if any.
    std::optional<TTcpRecord> TakeOldest(const TIpAddress& DstAddr, int SrcPort, qint64 NowMs);

    // The entries a walk from the oldest would look at before (and including) that match, oldest
    // first; every entry when nothing matches. Costs a walk. Returns how many.
    qsizetype WalkExamined(const TIpAddress& DstAddr, int SrcPort,
                           const std::function<void(const TTcpRecord&)>& Visit = {}) const;

    qsizetype Count() const { return qsizetype(Entries.size()); }
    qint64 StoredBytes() const { return Bytes; }

private:
    // A server's address and the port a request left from.
    struct TKey {
        TIpAddress Addr;
        int Port;
        bool operator==(const TKey&) const = default;
    };
    struct TKeyHash {
        size_t operator()(const TKey& Key) const { return Key.Addr.Hash() ^ size_t(Key.Port); }
    };
    struct TEntry {
        TTcpRecord Record;
        TKey Key;
        qint64 ArrivedMs;
        qsizetype Size;
    };
    using TEntries = std::list<TEntry>;

    void DropExpired(qint64 NowMs);
    void DropOldest();
    void Erase(TEntries::iterator Entry);

    TLimits Limits;
    TEntries Entries;
    std::unordered_map<TKey, std::deque<TEntries::iterator>, TKeyHash> ByKey;
    qint64 Bytes = 0;
};
