#pragma once

#include "detection/media_detector.h"
#include "settings/activity_log.h"
#include "settings/debug_log.h"
#include "settings/settings.h"

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

// Reads the fuzzer's input piece by piece; past its end, pieces are empty.
class TFuzzInput {
public:
    TFuzzInput(const uint8_t* Data, size_t Size) : Data(Data), Size(Size) {}
    bool Empty() const { return At >= Size; }
    uint8_t Byte() { return At < Size ? Data[At++] : 0; }
    uint16_t Short() { return uint16_t(Byte() | (Byte() << 8)); }
    QByteArray Piece(size_t Length);

private:
    const uint8_t* Data;
    size_t Size;
    size_t At = 0;
};

// Writes Bytes into a file of that name in the fuzzer's own temporary folder; its path.
QString FuzzFile(const char* Name, const uint8_t* Bytes, size_t Size);

// Settings as the program runs with them: the shipped formats, no minimum size.
TSettings& FuzzSettings();

// A detection for one input: this machine at 198.51.100.2, the trace on (its paths too), both
// hand-offs taking what they get.
struct TFuzzDetection {
    TFuzzDetection();
    TActivityLog Log;
    TDebugLog DebugLog{true};
    TMediaDetector Detector;
};
