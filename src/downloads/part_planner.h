#pragma once

#include "downloads/download_state_file.h"

#include <QList>

// How a download's bytes are shared among its parts: the first layout, how many parts a length
// gets, and what a free connection takes over from a running part. No server, no clock: the
// engine hands in what it measured.

// The designed ten parts for any length; more (up to PartCount and MaxParts) only where each gets
// at least MinPartBytes.
int PartsFor(qint64 Length, int PartCount, int MaxParts, qint64 MinPartBytes);

// Count ranges over Length bytes: PartSize = Length / Count, part i from i × (PartSize + 1) to
// that + PartSize, the last one ending at Length itself (one past the last byte). Ranges that
// begin at or beyond the end of a small resource come out empty (nothing to fetch).
QList<TPartState> LayOutParts(qint64 Length, int Count);

// A running part as the take-over sees it.
struct TRunningPart {
    qint64 Remaining = 0;      // bytes it still waits for
    qint64 IdleMs = 0;         // since its response last brought bytes
    double BytesPerSecond = 0; // over the last statistics second
    qint64 SetupMs = 0;        // what a new request waits for its answer (round trips)
};

struct TTakeOverRule {
    qint64 StealIdleMs = 100; // idle this long: its remainder (or half of a large one) is taken
    // A remainder that would take longer than this, and longer than SetupFactor times what a new
    // request waits for its answer, has its second half taken.
    double SlowPartSec = 0.5;
    int SetupFactor = 10;
    qint64 SplitFrom = 1024 * 1024; // smaller remainders are taken whole, never halved
};

// Bytes from the end of the part's range that a free connection should fetch instead; 0 when
// the part is doing well.
qint64 TakeOverShare(const TRunningPart& Part, const TTakeOverRule& Rule);

// Finished neighbours fetched from the same URL written as one part: the state file stays small
// however often the parts were split. A single connection's part is kept as it is.
QList<TPartState> MergeFinishedNeighbours(const QList<TPartState>& Parts, qint64 ContentLength);
