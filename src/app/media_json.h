#pragma once

#include <QByteArray>

class TMediaDetector;
struct TMedia;

// One detected media as one line of JSON (for scripts): what it is, where, and for a stream
// what it offers.
QByteArray MediaJsonLine(const TMedia& Media);

// Every media the detector hands off also goes to standard output as such a line: in place of
// the popup, and before the download.
void PrintMediaAsJson(TMediaDetector& Detector);
