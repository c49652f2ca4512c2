#pragma once

#include <QString>

// What became of one response the detection was shown: taken (reported, read as a stream, or
// held back for a playlist), or skipped, with a few words why. A response that belongs to a
// stream names it.
struct TDetectionOutcome {
    bool Taken = false;
    QString Text;
    QString StreamUrl;

    static TDetectionOutcome Take(const QString& Text) { return {true, Text, {}}; }
    static TDetectionOutcome Skip(const QString& Text) { return {false, Text, {}}; }
};
