#pragma once

#include <QString>

// Media made with Debian's ffmpeg for the previews; false when ffmpeg is missing or fails.
// A test pattern with a tone, H.264 and AAC in MP4, 320×240 at 25 frames a second.
bool MakeVideo(const QString& File, int Seconds);
// A tone as MP3.
bool MakeSound(const QString& File, int Seconds);
