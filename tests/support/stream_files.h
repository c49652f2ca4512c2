#pragma once

#include <QString>

// Streams made by ffmpeg under Root, 12 s each, in the forms players meet:
//   hls2/master.m3u8   two qualities (320×180 in low/, 640×360 in high/), TS segments
//   fmp4/index.m3u8    fMP4 segments behind an EXT-X-MAP
//   aes/index.m3u8     AES-128 encrypted TS segments, the key in aes/enc.key
//   range/index.m3u8   one TS file, its segments as EXT-X-BYTERANGE pieces of it
//   subs/master.m3u8   low/'s quality with English WebVTT subtitles in two segments
//   live/index.m3u8    a live window: the last three of low/'s six segments (all six are in
//                      live/), no EXT-X-ENDLIST
//   dash/stream.mpd    DASH, video and audio in separate adaptation sets (template, timeline)
// False when ffmpeg is missing or fails.
bool MakeTestStreams(const QString& Root);

constexpr int TestStreamSeconds = 12;

// What ffprobe says of a media file: its streams ("h264 640x360,aac") and its length in seconds
// (-1 when it cannot be read).
struct TProbedFile {
    QString Streams;
    double Duration = -1;
};
TProbedFile ProbeFile(const QString& Path);
