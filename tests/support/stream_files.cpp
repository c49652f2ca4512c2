/*
 * Prepares a folder of streaming test material with ffmpeg and hand-written playlists.
 * MakeTestStreams builds two-variant HLS, fragmented-MP4 HLS, single-file byte-range HLS, a master
 * with subtitles, encrypted HLS, a live-style window and DASH, and it stops at the first failure.
 * Sources, Hls and Run compose the ffmpeg command lines, so each variant adds only its own
 * options. ProbeFile asks ffprobe for a file's codecs, picture sizes and duration.
 */
#include "support/stream_files.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace {
// Outputs are given as relative names, so the working folder decides where ffmpeg writes; one run
// may take up to 2 minutes.
bool Run(const QString& Folder, const QStringList& Arguments) {
    QProcess Ffmpeg;
    Ffmpeg.setWorkingDirectory(Folder);
    Ffmpeg.start(QStringLiteral("ffmpeg"), QStringList{"-loglevel", "error", "-y"} + Arguments);
    return Ffmpeg.waitForFinished(120000) && Ffmpeg.exitStatus() == QProcess::NormalExit &&
           Ffmpeg.exitCode() == 0;
}

// The inputs are a test pattern and a 440 Hz tone, both cut to TestStreamSeconds by -t. -g 50 puts
// a keyframe every 2 s at 25 frames a second, in step with the 2-second segments.
QStringList Sources(const QString& Size) {
    return {"-f",       "lavfi",
            "-i",       QStringLiteral("testsrc=size=%1:rate=25").arg(Size),
            "-f",       "lavfi",
            "-i",       "sine=frequency=440:sample_rate=44100",
            "-t",       QString::number(TestStreamSeconds),
            "-c:v",     "libx264",
            "-preset",  "ultrafast",
            "-pix_fmt", "yuv420p",
            "-g",       "50",
            "-c:a",     "aac",
            "-b:a",     "64k"};
}

// VOD playlists with 2-second segments; ffmpeg replaces %d in SegmentPattern with each segment's
// number.
QStringList Hls(const QString& SegmentPattern) {
    return {"-f",
            "hls",
            "-hls_time",
            "2",
            "-hls_playlist_type",
            "vod",
            "-hls_segment_filename",
            SegmentPattern};
}

bool Write(const QString& Path, const QByteArray& Text) {
    QFile File(Path);
    // A short write counts as a failure too.
    return File.open(QIODevice::WriteOnly) && File.write(Text) == Text.size();
}
} // namespace

bool MakeTestStreams(const QString& Root) {
    const QDir Dir(Root);
    for (const char* Sub :
         {"hls2/low", "hls2/high", "fmp4", "aes", "live", "dash", "range", "subs/en"})
        if (!Dir.mkpath(QLatin1String(Sub)))
            return false;
    const QString Hls2 = Dir.filePath(QStringLiteral("hls2"));
    // Both variants come from the same inputs with the same keyframe spacing, so their segments
    // line up; only the picture size and bitrate differ.
    if (!Run(Hls2, Sources("320x180") + QStringList{"-b:v", "300k"} + Hls("low/seg%d.ts") +
                       QStringList{"low/index.m3u8"}) ||
        !Run(Hls2, Sources("640x360") + QStringList{"-b:v", "900k"} + Hls("high/seg%d.ts") +
                       QStringList{"high/index.m3u8"}))
        return false;
    // The master names the variant playlists by relative path; its BANDWIDTH, RESOLUTION and
    // CODECS values are written by hand, not measured.
    if (!Write(Dir.filePath(QStringLiteral("hls2/master.m3u8")),
               "#EXTM3U\n#EXT-X-VERSION:3\n"
               "#EXT-X-STREAM-INF:BANDWIDTH=400000,RESOLUTION=320x180,"
               "CODECS=\"avc1.42c00d,mp4a.40.2\"\nlow/index.m3u8\n"
               "#EXT-X-STREAM-INF:BANDWIDTH=1000000,RESOLUTION=640x360,"
               "CODECS=\"avc1.42c01e,mp4a.40.2\"\nhigh/index.m3u8\n"))
        return false;
    // The fMP4 segments share one init.mp4, which carries the codec setup.
    if (!Run(Dir.filePath(QStringLiteral("fmp4")),
             Sources("320x180") + Hls("seg%d.m4s") +
                 QStringList{"-hls_segment_type", "fmp4", "-hls_fmp4_init_filename", "init.mp4",
                             "index.m3u8"}))
        return false;
    // single_file writes every segment into all.ts, and the playlist addresses each segment by
    // byte range.
    if (!Run(Dir.filePath(QStringLiteral("range")),
             Sources("320x180") + Hls("all.ts") +
                 QStringList{"-hls_flags", "single_file", "index.m3u8"}))
        return false;
    // The subtitle master reuses the low variant through ../hls2, so it depends on the hls2 step
    // above; the WebVTT playlist and its two cue files are written by hand.
    if (!Write(Dir.filePath(QStringLiteral("subs/master.m3u8")),
               "#EXTM3U\n#EXT-X-MEDIA:TYPE=SUBTITLES,GROUP-ID=\"subs\",NAME=\"English\","
               "LANGUAGE=\"en\",DEFAULT=YES,URI=\"en/index.m3u8\"\n"
               "#EXT-X-STREAM-INF:BANDWIDTH=400000,RESOLUTION=320x180,SUBTITLES=\"subs\"\n"
               "../hls2/low/index.m3u8\n") ||
        !Write(Dir.filePath(QStringLiteral("subs/en/index.m3u8")),
               "#EXTM3U\n#EXT-X-TARGETDURATION:6\n#EXTINF:6,\nen0.vtt\n#EXTINF:6,\nen1.vtt\n"
               "#EXT-X-ENDLIST\n") ||
        !Write(Dir.filePath(QStringLiteral("subs/en/en0.vtt")),
               "WEBVTT\n\n00:00:01.000 --> 00:00:03.000\nHello\n") ||
        !Write(Dir.filePath(QStringLiteral("subs/en/en1.vtt")),
               "WEBVTT\nX-TIMESTAMP-MAP=MPEGTS:900000,LOCAL:00:00:00.000\n\n"
               "00:00:07.000 --> 00:00:09.000\nGoodbye\n"))
        return false;
    const QString Aes = Dir.filePath(QStringLiteral("aes"));
    // keyinfo follows ffmpeg's three-line layout: the key URI written into the playlist, the key
    // file ffmpeg reads, and the IV.
    if (!Write(Aes + "/enc.key", "0123456789abcdef") ||
        !Write(Aes + "/keyinfo", "enc.key\nenc.key\n00112233445566778899aabbccddeeff\n") ||
        !Run(Aes, Sources("320x180") + Hls("seg%d.ts") +
                      QStringList{"-hls_key_info_file", "keyinfo", "index.m3u8"}))
        return false;
    // The live playlist has no ENDLIST, so it reads as an ongoing stream; media sequence 3 matches
    // its first listed segment, seg3.ts.
    QByteArray Live = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:2\n"
                      "#EXT-X-MEDIA-SEQUENCE:3\n";
    // All six low segments are copied, but only 3 to 5 are listed, a window that has moved past 0
    // to 2. A missing segment makes the copy fail, and the whole build with it.
    for (int Segment = 0; Segment < 6; ++Segment) {
        const QString Name = QStringLiteral("seg%1.ts").arg(Segment);
        if (!QFile::copy(Hls2 + "/low/" + Name, Dir.filePath("live/" + Name)))
            return false;
        if (Segment >= 3)
            Live += "#EXTINF:2.000000,\n" + Name.toLatin1() + '\n';
    }
    if (!Write(Dir.filePath(QStringLiteral("live/index.m3u8")), Live))
        return false;
    // Video and audio go into separate adaptation sets, with 2-second segments, templated names
    // and a segment timeline.
    return Run(Dir.filePath(QStringLiteral("dash")),
               Sources("640x360") + QStringList{"-map", "0:v", "-map", "1:a", "-f", "dash",
                                                "-seg_duration", "2", "-use_timeline", "1",
                                                "-use_template", "1", "-adaptation_sets",
                                                "id=0,streams=v id=1,streams=a", "stream.mpd"});
}

TProbedFile ProbeFile(const QString& Path) {
    QProcess Probe;
    Probe.start(QStringLiteral("ffprobe"),
                {"-v", "error", "-show_entries", "stream=codec_name,width,height:format=duration",
                 "-of", "json", Path});
    TProbedFile Probed;
    // On timeout or a non-zero exit, the default TProbedFile is returned unchanged.
    if (!Probe.waitForFinished(60000) || Probe.exitCode() != 0)
        return Probed;
    const QJsonObject Info = QJsonDocument::fromJson(Probe.readAllStandardOutput()).object();
    QStringList Streams;
    // Each stream becomes its codec name, plus WxH when it reports a width; for example "h264
    // 320x180,aac".
    for (const QJsonValue& Stream : Info["streams"].toArray()) {
        const QJsonObject Object = Stream.toObject();
        QString Text = Object["codec_name"].toString();
        if (Object.contains("width"))
            Text +=
                QStringLiteral(" %1x%2").arg(Object["width"].toInt()).arg(Object["height"].toInt());
        Streams << Text;
    }
    Probed.Streams = Streams.join(u',');
    Probed.Duration = Info["format"].toObject()["duration"].toString().toDouble();
    return Probed;
}
