#pragma once

#include "settings/settings.h"

#include <QString>

// Whether URL names a stream's playlist or manifest (.m3u8, .mpd).
bool IsStreamUrl(const QString& Url);

// corvela-cli get of a stream: reads it, takes the quality Quality names, and downloads it into
// File (an MP4), its pieces in File.parts/ meanwhile (the same command resumes from them). A
// live stream is recorded until Ctrl+C, or for StopAfterSec seconds when that is not 0.
int RunGetStream(const QString& Url, const QString& File, const QString& Quality,
                 const TProxySettings& Proxy, bool Progress, int StopAfterSec = 0);
