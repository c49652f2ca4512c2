#pragma once

#include <QString>

class TMediaDetector;

// Reads a capture file and hands every TCP payload of its Ethernet frames to the detector's
// payload event, in capture order. Returns the number of payloads delivered, -1 when the file
// cannot be read.
int FeedCaptureFile(const QString& FileName, TMediaDetector& Detector);
