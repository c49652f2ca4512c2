/*
 * Pure arithmetic over byte counts that the engine uses to size, lay out, split and compact part
 * ranges. The functions share no state.
 */
#include "downloads/part_planner.h"

#include <QtGlobal>

int PartsFor(qint64 Length, int PartCount, int MaxParts, qint64 MinPartBytes) {
    // For example, 1 MiB with a 64 KiB minimum gives 16 parts. A 100 KiB file still allows 10,
    // because 10 is the floor before PartCount and MaxParts cap it.
    const qint64 BySize = qMax<qint64>(10, Length / qMax<qint64>(1, MinPartBytes));
    return int(qMax<qint64>(1, qMin<qint64>(qMin<qint64>(PartCount, MaxParts), BySize)));
}

QList<TPartState> LayOutParts(qint64 Length, int Count) {
    QList<TPartState> Parts;
    const qint64 PartSize = Length / Count;
    qint64 Cursor = 0;
    for (int I = 0; I < Count; ++I) {
        Parts.append(TPartState{Cursor, I < Count - 1 ? Cursor + PartSize : Length, 0, {}});
        // For example, Length 100 and Count 3 give PartSize 33 and the ranges 0-33, 34-67 and
        // 68-100.
        Cursor += PartSize + 1;
    }
    return Parts;
}

qint64 TakeOverShare(const TRunningPart& Part, const TTakeOverRule& Rule) {
    if (Part.Remaining <= 0)
        return 0;
    if (Part.IdleMs >= Rule.StealIdleMs)
        return Part.Remaining < Rule.SplitFrom ? Part.Remaining : Part.Remaining / 2;
    // With the defaults and SetupMs 80, the threshold is 0.8 s. A 4 MiB remainder at 2 MiB/s needs
    // 2 s, so it is halved.
    const double WorthSec = qMax(Rule.SlowPartSec, double(Rule.SetupFactor * Part.SetupMs) / 1000);
    if (Part.Remaining >= Rule.SplitFrom && Part.BytesPerSecond > 0 &&
        double(Part.Remaining) / Part.BytesPerSecond > WorthSec)
        return Part.Remaining / 2;
    return 0;
}

QList<TPartState> MergeFinishedNeighbours(const QList<TPartState>& Parts, qint64 ContentLength) {
    if (Parts.size() < 2)
        return Parts;
    QList<TPartState> Merged;
    for (const TPartState& Part : Parts) {
        // Only adjacent finished parts from the same URL merge. The merged part's DataCount
        // becomes its whole length.
        if (!Merged.isEmpty() && PartFinished(Part, ContentLength) &&
            PartFinished(Merged.last(), ContentLength) && Merged.last().URL == Part.URL) {
            TPartState& Previous = Merged.last();
            Previous.EndOffset = Part.EndOffset;
            Previous.DataCount = PartLength(Previous, ContentLength);
            continue;
        }
        Merged.append(Part);
    }
    return Merged;
}
