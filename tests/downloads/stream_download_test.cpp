// Streams made by ffmpeg, served by nginx (and one segment each by the fault server, failing once
// and cut short once), downloaded by corvela-cli get as one MP4 file: each plays from start to
// end with its picture and its sound (ffprobe), the TS ones with every packet of their segments;
// a download killed in the middle fetches only the missing segments when run again.
#include "support/child_process.h"
#include "support/engine_run.h"
#include "support/http_servers.h"
#include "support/stream_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>

namespace {
const QString Cli = QStringLiteral(CORVELA_BIN_DIR "/corvela-cli");

struct TGet {
    int Status = -1;
    QString Output;
};

class StreamDownload : public testing::Test {
protected:
    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("ffprobe")).isEmpty())
            GTEST_SKIP() << "needs ffmpeg and ffprobe";
        ASSERT_TRUE(MakeTestStreams(Www.path()));
        Nginx = std::make_unique<TLocalNginx>(Www.path());
        ASSERT_TRUE(Nginx->Running());
        ASSERT_TRUE(Faults.Running());
    }
    TGet Get(const QStringList& Arguments) {
        QProcess Process;
        DiesWithTest(Process);
        Process.setProcessChannelMode(QProcess::MergedChannels);
        Process.start(Cli, QStringList{"get", "-q"} + Arguments);
        TGet Result;
        if (Process.waitForFinished(120000) && Process.exitStatus() == QProcess::NormalExit)
            Result.Status = Process.exitCode();
        Result.Output = QString::fromLocal8Bit(Process.readAll());
        return Result;
    }
    QString Out(const QString& Name) const { return Dl.filePath(Name); }
    // The packets of one kind ("v" or "a") in a media file.
    static int Packets(const QString& File, const char* Kind) {
        QProcess Probe;
        Probe.start("ffprobe", {"-v", "error", "-select_streams", Kind, "-count_packets",
                                "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", File});
        // A TS file names its streams twice: in its program and on their own.
        return Probe.waitForFinished(60000) ? Probe.readAll().split('\n').first().toInt() : -1;
    }
    // The segments of a TS playlist one after another, as the source a file is compared with.
    QString Joined(const QString& Folder) const {
        const QString Path = Dl.filePath(QString(Folder).replace(u'/', u'-') + "-source.ts");
        QFile Into(Path);
        if (!Into.open(QIODevice::WriteOnly))
            return {};
        for (int Index = 0;; ++Index) {
            QFile Segment(Www.filePath(Folder + QStringLiteral("/seg%1.ts").arg(Index)));
            if (!Segment.open(QIODevice::ReadOnly))
                break;
            Into.write(Segment.readAll());
        }
        return Path;
    }

    // How many of the better quality's segments nginx sent whole through /crawl/ in LogText: a
    // request cut by a kill is logged too, later, with fewer bytes, and one the killed program
    // got whole but never wrote may be logged late beside its second fetch.
    int WholeSegmentsSent(const QString& LogText) const {
        QSet<QString> Whole;
        static const QRegularExpression Line(
            QStringLiteral("^GET /crawl/hls2/high/(seg\\d+\\.ts) HTTP/1\\.[01] 200 (\\d+) "),
            QRegularExpression::MultilineOption);
        for (auto It = Line.globalMatch(LogText); It.hasNext();) {
            const auto Match = It.next();
            if (Match.captured(2).toLongLong() ==
                QFileInfo(Www.filePath("hls2/high/" + Match.captured(1))).size())
                Whole.insert(Match.captured(1));
        }
        return int(Whole.size());
    }

    QTemporaryDir Www, Dl;
    std::unique_ptr<TLocalNginx> Nginx;
    TFaultServer Faults;
};
} // namespace

// Every form of stream, and a server that fails once and cuts a segment short once.
TEST_F(StreamDownload, every_form_becomes_one_playable_file) {
    // A copy of the better quality whose second segment fails once (503) and whose fourth is
    // cut short once, both served by the fault server from the same bytes.
    QFile Source(Www.filePath("hls2/high/index.m3u8"));
    ASSERT_TRUE(Source.open(QIODevice::ReadOnly));
    QString Faulty = QString::fromUtf8(Source.readAll());
    Faulty.replace(QRegularExpression("^seg(\\d)\\.ts$", QRegularExpression::MultilineOption),
                   Nginx->Url("/hls2/high/seg\\1.ts"));
    Faulty.replace(
        Nginx->Url("/hls2/high/seg1.ts"),
        Faults.Url("file=" + Www.filePath("hls2/high/seg1.ts") + "&status=503&times=1", "seg1.ts"));
    Faulty.replace(
        Nginx->Url("/hls2/high/seg3.ts"),
        Faults.Url("file=" + Www.filePath("hls2/high/seg3.ts") + "&drop=5000&times=1", "seg3.ts"));
    QFile Written(Www.filePath("faulty.m3u8"));
    ASSERT_TRUE(Written.open(QIODevice::WriteOnly) && Written.write(Faulty.toUtf8()) > 0);
    Written.close();

    const struct {
        QString Path, Quality, Streams;
    } Forms[] = {
        {"/hls2/master.m3u8", "best", "h264 640x360,aac"},
        {"/hls2/master.m3u8", "180p", "h264 320x180,aac"},
        {"/fmp4/index.m3u8", "best", "h264 320x180,aac"},
        {"/aes/index.m3u8", "best", "h264 320x180,aac"},
        {"/range/index.m3u8", "best", "h264 320x180,aac"},
        {"/dash/stream.mpd", "best", "h264 640x360,aac"},
        {"/faulty.m3u8", "best", "h264 640x360,aac"},
        {"/subs/master.m3u8", "best", "h264 320x180,aac"},
    };
    for (const auto& Form : Forms) {
        const QString File = Out(QString(Form.Path).remove(u'/') + '-' + Form.Quality + ".mp4");
        const TGet Run = Get({Nginx->Url(Form.Path), "--quality", Form.Quality, "-o", File});
        EXPECT_EQ(Run.Status, 0) << Form.Path.toStdString() << ": " << Run.Output.toStdString();
        const TProbedFile Probed = ProbeFile(File);
        EXPECT_EQ(Probed.Streams, Form.Streams) << Form.Path.toStdString();
        EXPECT_NEAR(Probed.Duration, TestStreamSeconds, 2.0) << Form.Path.toStdString();
        EXPECT_FALSE(QFile::exists(File + ".parts")) << "the work folder goes with the end";
    }
    // Subtitles beside the file, their segments joined under one header.
    QFile Subtitles(Out("subsmaster.m3u8-best.en.vtt"));
    ASSERT_TRUE(Subtitles.open(QIODevice::ReadOnly));
    EXPECT_EQ(Subtitles.readAll(), "WEBVTT\n\n00:00:01.000 --> 00:00:03.000\nHello\n\n"
                                   "00:00:07.000 --> 00:00:09.000\nGoodbye\n\n");
    // Nothing of a TS stream is lost on the way: every packet of its segments is in the file.
    const QString High = Joined("hls2/high");
    const QString Low = Joined("hls2/low"); // the same pictures and sound as the AES stream's
    for (const char* Kind : {"v", "a"}) {
        EXPECT_GT(Packets(High, Kind), 0) << Kind;
        EXPECT_EQ(Packets(Out("hls2master.m3u8-best.mp4"), Kind), Packets(High, Kind)) << Kind;
        EXPECT_EQ(Packets(Out("faulty.m3u8-best.mp4"), Kind), Packets(High, Kind)) << Kind;
        EXPECT_EQ(Packets(Out("aesindex.m3u8-best.mp4"), Kind), Packets(Low, Kind)) << Kind;
    }
    // Each fault was met once and its segment fetched again.
    const auto Requests = Faults.Requests();
    EXPECT_EQ(Requests.size(), 4);

    // A work folder left by the download of other pieces: its pieces are not taken.
    const QString Again = Out("again.mp4");
    ASSERT_TRUE(QDir().mkpath(Again + ".parts"));
    QFile Journal(Again + ".parts/stream.ini"), Foreign(Again + ".parts/0-000000.piece");
    ASSERT_TRUE(Journal.open(QIODevice::WriteOnly) && Foreign.open(QIODevice::WriteOnly));
    Journal.write("[General]\npieces=0123456789abcdef0123456789abcdef\n");
    Foreign.write("not a segment");
    Journal.close();
    Foreign.close();
    const TGet Over = Get({Nginx->Url("/hls2/low/index.m3u8"), "-o", Again});
    EXPECT_EQ(Over.Status, 0) << Over.Output.toStdString();
    EXPECT_TRUE(Over.Output.contains("The stream lists other segments than when its download "
                                     "began: it starts over"))
        << Over.Output.toStdString();
    for (const char* Kind : {"v", "a"})
        EXPECT_EQ(Packets(Again, Kind), Packets(Low, Kind)) << Kind;

    // A quality the stream does not offer, and a stream whose segments are gone.
    TGet Run = Get({Nginx->Url("/hls2/master.m3u8"), "--quality", "1080p", "-o", Out("x.mp4")});
    EXPECT_EQ(Run.Status, 2);
    EXPECT_TRUE(
        Run.Output.contains("no quality \"1080p\"; the stream offers: 640\u00D7360, 1.0 Mbit/s; "
                            "320\u00D7180, 400 kbit/s"))
        << Run.Output.toStdString();
    ASSERT_TRUE(QFile::remove(Www.filePath("fmp4/seg2.m4s")));
    Run = Get({Nginx->Url("/fmp4/index.m3u8"), "-o", Out("gone.mp4")});
    EXPECT_EQ(Run.Status, 1);
    EXPECT_TRUE(Run.Output.contains("Download failed: segment 4 of the video (" +
                                    Nginx->Url("/fmp4/seg2.m4s") +
                                    ") could not be fetched: HTTP 404"))
        << Run.Output.toStdString();
    EXPECT_FALSE(QFile::exists(Out("gone.mp4"))) << "never saved with a hole";
}

// Killed while its segments come (64 KiB/s each), the download goes on from the segments written:
// nginx's log shows each segment fetched once, but those in flight at the kill.
TEST_F(StreamDownload, a_killed_download_fetches_only_the_missing_segments) {
    const QString File = Out("killed.mp4");
    QProcess First;
    DiesWithTest(First);
    First.start(Cli, {"get", "-q", Nginx->Url("/crawl/hls2/high/index.m3u8"), "-o", File});
    const QDir Parts(File + ".parts");
    ASSERT_TRUE(ServeUntil([&] { return Parts.entryList({"*.piece"}).size() >= 2; }, 60000));
    ::kill(pid_t(First.processId()), SIGKILL);
    First.waitForFinished(10000);
    const QStringList Kept = Parts.entryList({"*.piece"});
    const qsizetype Before = Nginx->AccessLog().size();
    const auto Fetched = [&] {
        return WholeSegmentsSent(QString::fromUtf8(Nginx->AccessLog().mid(Before)));
    };
    const TGet Second = Get({Nginx->Url("/crawl/hls2/high/index.m3u8"), "-o", File});
    EXPECT_EQ(Second.Status, 0) << Second.Output.toStdString();
    EXPECT_EQ(Fetched(), 6 - Kept.size()) << QString::fromUtf8(Nginx->AccessLog()).toStdString();
    EXPECT_EQ(ProbeFile(File).Streams, "h264 640x360,aac");
}

// A live playlist that slides by a segment a second once it was first read, and ends after
// its sixth segment (EXT-X-ENDLIST): the recording holds every segment it offered, and ends with
// the stream. Another, that never ends, stopped after two seconds: a proper file of what was
// offered until then.
TEST_F(StreamDownload, a_live_stream_is_recorded_until_it_ends_or_is_stopped) {
    const auto Slide = [this](QProcess& Slider, bool Ends) {
        DiesWithTest(Slider);
        Slider.start(
            "bash",
            {"-c",
             QStringLiteral(
                 "cd '%1'; log='%2'\n"
                 "until grep -q 'GET /live/index.m3u8' \"$log\" 2>/dev/null; do sleep 0.05; done\n"
                 "for first in 1 2 3 %3; do sleep 1\n"
                 "  { printf '#EXTM3U\\n#EXT-X-TARGETDURATION:2\\n#EXT-X-MEDIA-SEQUENCE:%d\\n' "
                 "$first\n"
                 "    for n in $first $((first + 1)) $((first + 2)); do\n"
                 "      printf '#EXTINF:2.0,\\nseg%d.ts\\n' $n; done\n"
                 "    [ $first = 3 ] && %4 printf '#EXT-X-ENDLIST\\n'; } > next\n"
                 "  mv next index.m3u8; done; sleep 3600")
                 .arg(Www.filePath("live"), Nginx->Path("access.log"),
                      Ends ? QString() : QStringLiteral("3 3 3"),
                      Ends ? QString() : QStringLiteral("false &&"))});
    };
    const auto Reset = [this] {
        QFile Live(Www.filePath("live/index.m3u8"));
        Live.open(QIODevice::WriteOnly);
        Live.write("#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXT-X-MEDIA-SEQUENCE:0\n#EXTINF:2.0,\n"
                   "seg0.ts\n#EXTINF:2.0,\nseg1.ts\n#EXTINF:2.0,\nseg2.ts\n");
    };
    Reset();
    QProcess Ending;
    Slide(Ending, true);
    const TGet Whole = Get({Nginx->Url("/live/index.m3u8"), "-o", Out("whole.mp4")});
    EXPECT_EQ(Whole.Status, 0) << Whole.Output.toStdString();
    const QString Low = Joined("hls2/low");
    for (const char* Kind : {"v", "a"})
        EXPECT_EQ(Packets(Out("whole.mp4"), Kind), Packets(Low, Kind)) << "all six segments";
    Ending.kill();
    Ending.waitForFinished();

    Reset();
    const qsizetype LogBefore = Nginx->AccessLog().size();
    QProcess Endless;
    Slide(Endless, false);
    const TGet Stopped =
        Get({Nginx->Url("/live/index.m3u8"), "-o", Out("stopped.mp4"), "--stop-after", "2"});
    EXPECT_EQ(Stopped.Status, 0) << Stopped.Output.toStdString();
    EXPECT_TRUE(Stopped.Output.contains("Recorded for 2 s: the recording stops"));
    const int Fetched = QString::fromUtf8(Nginx->AccessLog().mid(LogBefore))
                            .count(QRegularExpression("GET /live/seg\\d\\.ts "));
    EXPECT_GE(Fetched, 3);
    EXPECT_NEAR(ProbeFile(Out("stopped.mp4")).Duration, 2.0 * Fetched, 1.0)
        << "every segment fetched is in the file";
    Endless.kill();
    Endless.waitForFinished();
}

// The tray program's own download of a stream, killed in the middle: at the next start it is
// listed "Paused", and Resume reads the stream again and fetches only the missing segments.
TEST_F(StreamDownload, the_programs_download_resumes_after_a_kill) {
    QTemporaryDir Folder;
    const QString Rig = QStringLiteral(CORVELA_BIN_DIR "/download_app_rig");
    QProcess First;
    DiesWithTest(First);
    First.start(Rig, {Folder.path(), "add", Nginx->Url("/crawl/hls2/high/index.m3u8")});
    const auto Pieces = [&] {
        return QDir(Folder.filePath("appdata/Corvela/unfinished/big.parts"))
            .entryList({"*.piece"})
            .size();
    };
    ASSERT_TRUE(ServeUntil([&] { return Pieces() >= 2; }, 60000))
        << QString::fromLocal8Bit(First.readAll()).toStdString();
    ::kill(pid_t(First.processId()), SIGKILL);
    First.waitForFinished(10000);
    const qsizetype Kept = Pieces();
    const qsizetype Before = Nginx->AccessLog().size();
    const auto Fetched = [&] {
        return WholeSegmentsSent(QString::fromUtf8(Nginx->AccessLog().mid(Before)));
    };

    QProcess Second;
    DiesWithTest(Second);
    Second.setProcessChannelMode(QProcess::MergedChannels);
    Second.start(Rig, {Folder.path(), "resume"});
    ASSERT_TRUE(Second.waitForFinished(60000));
    const QString Said = QString::fromLocal8Bit(Second.readAll());
    EXPECT_TRUE(Said.contains("listed: Paused")) << Said.toStdString();
    EXPECT_TRUE(Said.contains("complete")) << Said.toStdString();
    EXPECT_EQ(Fetched(), 6 - Kept) << Said.toStdString();
    const TProbedFile File = ProbeFile(Folder.filePath("dl/big.mp4"));
    EXPECT_EQ(File.Streams, "h264 640x360,aac");
    EXPECT_NEAR(File.Duration, TestStreamSeconds, 2.0);
    EXPECT_EQ(QDir(Folder.filePath("appdata/Corvela/completed")).entryList({"*.xml"}).size(), 1);
}
