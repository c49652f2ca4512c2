// Streams played by real players (ffmpeg, mpv, VLC) in a network namespace, captured live by the
// application object: one detection per stream, with its qualities and length, and none of its
// playlists or segments reported on its own, although the server labels the fMP4 and DASH
// segments video/mp4 and the size rule is off. The live playlist slides while it plays.
#include "support/child_process.h"
#include "support/engine_run.h"
#include "support/netns_lab.h"
#include "support/stream_files.h"

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <cstdio>
#include <gtest/gtest.h>

namespace {
const QString Rig = QStringLiteral(CORVELA_BIN_DIR "/download_app_rig");
const QString Site = QStringLiteral("http://127.0.0.1/");

class StreamDetection : public testing::Test {
protected:
    void SetUp() override {
        QString Why = TNetnsLab::Unavailable();
        for (const char* Tool : {"ffmpeg", "mpv", "cvlc", "runuser"})
            if (Why.isEmpty() && QStandardPaths::findExecutable(QLatin1String(Tool)).isEmpty() &&
                !QFile::exists(QStringLiteral("/usr/sbin/") + QLatin1String(Tool)))
                Why = QStringLiteral("needs ") + QLatin1String(Tool);
        if (!Why.isEmpty())
            GTEST_SKIP() << Why.toStdString();
        Lab = std::make_unique<TNetnsLab>();
        Ns = Lab->AddNamespace(QStringLiteral("play"));
        ASSERT_TRUE(MakeTestStreams(Lab->Path("www")));
        QFile Marker(Lab->Path("www/marker.mp4"));
        ASSERT_TRUE(Marker.open(QIODevice::WriteOnly) && Marker.write("marker") == 6);
        Marker.close();
        // The live window moves on by a segment every second, its sequence number with it.
        DiesWithTest(Slider);
        Slider.start(
            QStringLiteral("bash"),
            {"-c", QStringLiteral("cd '%1'; while :; do for first in 0 1 2 3; do\n"
                                  "  { printf '#EXTM3U\\n#EXT-X-TARGETDURATION:2\\n"
                                  "#EXT-X-MEDIA-SEQUENCE:%d\\n' $first\n"
                                  "    for n in $first $((first + 1)) $((first + 2)); do\n"
                                  "      printf '#EXTINF:2.0,\\nseg%d.ts\\n' $n; done; } > next\n"
                                  "  mv next index.m3u8; sleep 1; done; done")
                       .arg(Lab->Path("www/live"))});
        ASSERT_TRUE(Slider.waitForStarted());
        ASSERT_TRUE(Lab->StartNginx(Ns, {QStringLiteral("127.0.0.1:80")}, Lab->Path("www")));
        // Every size counts: segments would be media by the table's types alone.
        QFile Store(Lab->Path("app/store.ini"));
        ASSERT_TRUE(QDir().mkpath(Lab->Path("app")) && Store.open(QIODevice::WriteOnly));
        Store.write("[General]\nmin_file_size=0\n");
    }
    // The application object watching the namespace; it runs until the test ends.
    void StartRig(const QString& Mode) {
        DiesWithTest(Program);
        Program.setProcessChannelMode(QProcess::MergedChannels);
        Program.start(QStringLiteral("ip"), QStringList{"netns", "exec", Ns, Rig, Lab->Path("app"),
                                                        "watch", Mode, "hold"});
        ASSERT_TRUE(ServeUntil([&] { return Output().contains("watching"); }, 20000))
            << Output().toStdString();
    }
    QString Output() {
        Seen += QString::fromLocal8Bit(Program.readAll());
        return Seen;
    }
    // A player in the namespace, for a few seconds of the stream.
    void Play(const QString& Player, const QString& Path) {
        const QString Url = Site + Path;
        QStringList Command;
        if (Player == QLatin1String("ffmpeg"))
            Command = {"ffmpeg", "-loglevel", "error", "-i", Url, "-t", "3", "-f", "null", "-"};
        else if (Player == QLatin1String("mpv"))
            Command = {"mpv",       "--no-config", "--really-quiet",
                       "--vo=null", "--ao=null",   "--length=3",
                       Url};
        else // VLC will not run as root
            Command = {"runuser",
                       "-u",
                       "nobody",
                       "--",
                       "env",
                       "HOME=" + Lab->Path("vlc"),
                       "cvlc",
                       "--quiet",
                       "--intf",
                       "dummy",
                       "--vout",
                       "dummy",
                       "--aout",
                       "dummy",
                       "--run-time=3",
                       "--play-and-exit",
                       Url};
        QProcess Client;
        DiesWithTest(Client);
        Client.setProcessChannelMode(QProcess::MergedChannels);
        Client.start(QStringLiteral("ip"), QStringList{"netns", "exec", Ns} + Command);
        ASSERT_TRUE(Client.waitForFinished(60000)) << Player.toStdString();
        EXPECT_EQ(Client.exitCode(), 0) << Player.toStdString() << ' ' << Path.toStdString() << ": "
                                        << Client.readAll().toStdString();
    }
    // Once everything the players fetched is decided: a file fetched after them is reported
    // (the capture is handled in order), and nothing waits for a playlist any more.
    QString SettledOutput() {
        QProcess Curl;
        Curl.start(QStringLiteral("ip"),
                   {"netns", "exec", Ns, "curl", "-s", "-o", "/dev/null", Site + "marker.mp4"});
        EXPECT_TRUE(Curl.waitForFinished(30000) && Curl.exitCode() == 0);
        EXPECT_TRUE(ServeUntil(
            [&] {
                const QString Text = Output();
                return Text.contains("Bytes): " + Site + "marker.mp4") &&
                       Text.lastIndexOf("stream work: idle") >
                           Text.lastIndexOf("stream work: busy");
            },
            30000))
            << Output().toStdString();
        return Output();
    }

    void TearDown() override {
        Slider.kill();
        Slider.waitForFinished(5000);
        if (Program.state() != QProcess::NotRunning) {
            Program.kill();
            Program.waitForFinished(10000);
        }
        if (getenv("CORVELA_SHOW_LOG"))
            std::fprintf(stderr, "%s\n", qPrintable(Output()));
    }

    std::unique_ptr<TNetnsLab> Lab;
    QString Ns;
    QProcess Program;
    QProcess Slider;
    QString Seen;
};
} // namespace

TEST_F(StreamDetection, each_stream_is_one_media_whatever_plays_it) {
    StartRig(QStringLiteral("notify"));
    for (const char* Player : {"ffmpeg", "mpv", "vlc"})
        Play(QLatin1String(Player), QStringLiteral("hls2/master.m3u8"));
    Play(QStringLiteral("mpv"), QStringLiteral("fmp4/index.m3u8"));
    Play(QStringLiteral("ffmpeg"), QStringLiteral("aes/index.m3u8"));
    Play(QStringLiteral("ffmpeg"), QStringLiteral("live/index.m3u8"));
    Play(QStringLiteral("mpv"), QStringLiteral("dash/stream.mpd"));
    Play(QStringLiteral("ffmpeg"), QStringLiteral("dash/stream.mpd"));

    const QString Log = SettledOutput();
    for (const QString& Line :
         {"Stream detected (HLS, 640\u00D7360, 2 qualities, 0:12): " + Site + "hls2/master.m3u8",
          "Stream detected (HLS, 1 quality, 0:12): " + Site + "fmp4/index.m3u8",
          "Stream detected (HLS, 1 quality, 0:12, AES-128): " + Site + "aes/index.m3u8",
          "Stream detected (HLS, 1 quality, live): " + Site + "live/index.m3u8",
          "Stream detected (DASH, 640\u00D7360, 1 quality, 0:12): " + Site + "dash/stream.mpd"})
        EXPECT_EQ(Log.count(Line), 1) << Line.toStdString() << "\n" << Log.toStdString();
    EXPECT_EQ(Log.count("Stream detected"), 5) << Log.toStdString();
    EXPECT_EQ(Log.count("Media detected"), 1) << "the marker alone\n" << Log.toStdString();
    EXPECT_FALSE(Log.contains("Stream not read")) << Log.toStdString();
    // Five streams and the marker: the rig counts the popups as it polls.
    EXPECT_TRUE(ServeUntil([&] { return Output().contains("popups: 6"); })) << Log.toStdString();
    EXPECT_FALSE(Output().contains("popups: 7")) << Log.toStdString();
}

// In automatic mode each stream is downloaded in its best quality as one file that plays from
// start to end with its picture and its sound, and nothing else of it is.
TEST_F(StreamDetection, automatic_mode_downloads_each_stream_as_one_file) {
    StartRig(QStringLiteral("auto"));
    Play(QStringLiteral("mpv"), QStringLiteral("hls2/master.m3u8"));
    Play(QStringLiteral("ffmpeg"), QStringLiteral("dash/stream.mpd"));
    const QString Log = SettledOutput();
    EXPECT_EQ(Log.count("Stream detected"), 2) << Log.toStdString();
    EXPECT_EQ(Log.count("Media detected"), 1) << "the marker alone\n" << Log.toStdString();
    const QDir Dl(Lab->Path("app/dl"));
    ASSERT_TRUE(ServeUntil(
        [&] {
            Output();
            return Dl.entryList(QDir::Files) ==
                       QStringList({"dash.mp4", "hls2.mp4", "marker.mp4"}) &&
                   QDir(Lab->Path("app/appdata/Corvela/completed")).entryList({"*.xml"}).size() ==
                       3;
        },
        60000))
        << Dl.entryList(QDir::Files).join(u' ').toStdString() << '\n'
        << Output().toStdString();
    for (const QString& Name : {QStringLiteral("hls2.mp4"), QStringLiteral("dash.mp4")}) {
        const TProbedFile File = ProbeFile(Dl.filePath(Name));
        EXPECT_EQ(File.Streams, "h264 640x360,aac") << Name.toStdString();
        EXPECT_NEAR(File.Duration, TestStreamSeconds, 2.0) << Name.toStdString();
    }
    EXPECT_FALSE(Output().contains("Download failed")) << Output().toStdString();
}
