// How the detection brings a stream's pieces together: what it hands to the playlist's reader,
// what it holds back meanwhile, and what it reports once the reader answers.
#include "support/detection_rig.h"
#include "support/segments.h"

#include <gtest/gtest.h>

namespace {
const QByteArray Playlist = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n#EXTINF:2,\nseg1.m4s\n"
                            "#EXTINF:2,\nseg2.m4s\n#EXT-X-ENDLIST\n";

class StreamClaims : public testing::Test, public TDetectionRig {
protected:
    StreamClaims() : TDetectionRig(QStringLiteral(CORVELA_SOURCE_DIR "/data/formats.ini")) {
        Settings.MinFileSize = 0;
        Detector.Clock = [this] { return Now; };
        Detector.OnStreamCandidate = [this](const TStreamCandidate& Candidate) {
            Candidates.append(Candidate);
        };
    }
    void Exchange(const QByteArray& Path, const QByteArray& Type, const QByteArray& Body,
                  qint64 Length = -1) {
        const int Port = NextPort++;
        Detector.HandleSegment(DesktopAddr, ServerAddr, Port, 80,
                               "GET " + Path +
                                   " HTTP/1.1\r\nHost: media.example\r\nReferer: "
                                   "http://media.example/watch\r\nCookie: s=1\r\n\r\n");
        Detector.HandleSegment(ServerAddr, DesktopAddr, 80, Port,
                               "HTTP/1.1 200 OK\r\nContent-Type: " + Type + "\r\nContent-Length: " +
                                   QByteArray::number(Length < 0 ? Body.size() : Length) +
                                   "\r\n\r\n" + Body);
    }
    QStringList ShownUrls() const {
        QStringList Urls;
        for (const TMedia& Media : Shown)
            Urls.append(Media.Url);
        return Urls;
    }

    qint64 Now = 1000;
    int NextPort = 42000;
    QList<TStreamCandidate> Candidates;
};
} // namespace

// A segment seen before its playlist waits; what arrives while the playlist is read waits too;
// the stream's answer takes its own pieces (also those a live playlist adds later) and lets the
// rest go once their time is up.
TEST_F(StreamClaims, segments_wait_for_their_playlist_and_belong_to_its_stream) {
    Exchange("/s/seg1.m4s", "video/mp4", {}, 50000);
    EXPECT_TRUE(Shown.isEmpty());
    Exchange("/s/index.m3u8", "application/vnd.apple.mpegurl", Playlist);
    ASSERT_EQ(Candidates.size(), 1);
    const TStreamCandidate Candidate = Candidates.first();
    EXPECT_EQ(Candidate.Url, "http://media.example/s/index.m3u8");
    EXPECT_EQ(Candidate.CapturedBody, Playlist);
    EXPECT_EQ(Candidate.Session.Referer, "http://media.example/watch");
    EXPECT_EQ(Candidate.Session.Cookies, "s=1");
    EXPECT_EQ(Detector.CapturedPlaylist(Candidate.Url), Playlist);
    Exchange("/s/index.m3u8", "application/vnd.apple.mpegurl", Playlist); // read once
    Exchange("/other/clip.mp4", "video/mp4", {}, 900000); // not a segment, but a reading runs
    Exchange("/s/seg2.m4s", "video/mp4", {}, 50000);
    EXPECT_EQ(Candidates.size(), 1);
    EXPECT_TRUE(Shown.isEmpty());

    const auto Media = ParseHlsPlaylist(Playlist, QUrl(Candidate.Url));
    ASSERT_TRUE(Media);
    Detector.ConcludeStream(Candidate, StreamFromHlsMedia(QUrl(Candidate.Url), *Media));
    ASSERT_EQ(Shown.size(), 1);
    ASSERT_TRUE(Shown[0].Stream);
    EXPECT_EQ(Shown[0].FileName, "s"); // "index" says nothing: the folder's name
    EXPECT_EQ(Shown[0].Ext, "mp4");
    EXPECT_EQ(Shown[0].Format.Desc, "HLS Stream");
    EXPECT_EQ(Shown[0].Session.Cookies, "s=1");
    EXPECT_EQ(LogTexts().last(),
              "Stream detected (HLS, 1 quality, 0:04): http://media.example/s/index.m3u8");

    Now += TMediaDetector::SegmentHoldMs;
    Exchange("/s/seg3.m4s", "video/mp4", {}, 50000); // added by a live playlist
    Detector.ReleaseHeld();
    EXPECT_EQ(ShownUrls(), (QStringList{"http://media.example/s/index.m3u8",
                                        "http://media.example/other/clip.mp4"}));
    EXPECT_FALSE(Detector.StreamWorkPending());

    // The browser is told the same: a piece names its stream, a new playlist is being read.
    TReportedResponse Piece;
    Piece.Url = QStringLiteral("http://media.example/s/seg9.m4s");
    Piece.Status = 200;
    Piece.ContentType = QStringLiteral("video/mp4");
    const TDetectionOutcome Told = Detector.DecideReported(Piece);
    EXPECT_FALSE(Told.Taken);
    EXPECT_EQ(Told.StreamUrl, "http://media.example/s/index.m3u8");
    TReportedResponse Next = Piece;
    Next.Url = QStringLiteral("https://media.example/n/master.m3u8?token=1");
    Next.ContentType = QStringLiteral("text/plain");
    EXPECT_EQ(Detector.DecideReported(Next).Text, "a stream: its playlist is read");
    ASSERT_EQ(Candidates.size(), 2);
    EXPECT_TRUE(Candidates.last().FromBrowser);
}

// A playlist that cannot be read says so once, and what it held back is reported as files; with
// the stream types switched off a playlist is nothing, as any type that is off.
TEST_F(StreamClaims, an_unread_or_switched_off_playlist_leaves_the_files_as_they_are) {
    Exchange("/t/list.m3u8", "text/plain", "#EXTM3U\n#EXTINF:2,\na.m4s\n", 400); // partly seen
    ASSERT_EQ(Candidates.size(), 1);
    EXPECT_TRUE(Candidates[0].CapturedBody.isEmpty());
    Exchange("/t/a.m4s", "video/mp4", {}, 50000);
    Detector.StreamUnread(Candidates[0], QStringLiteral("HTTP 404"));
    EXPECT_TRUE(
        LogTexts().contains("Stream not read (HTTP 404): http://media.example/t/list.m3u8"));
    EXPECT_TRUE(Shown.isEmpty());
    Now += TMediaDetector::SegmentHoldMs;
    Detector.ReleaseHeld();
    EXPECT_EQ(ShownUrls(), QStringList{"http://media.example/t/a.m4s"});
    Exchange("/t/list.m3u8", "text/plain", "#EXTM3U\n");
    EXPECT_EQ(Candidates.size(), 1); // once per run, as a file

    Settings.ContentTypes.removeAll(QStringLiteral("APPLICATION/DASH+XML"));
    Exchange("/d/stream.mpd", "application/dash+xml", "<MPD/>");
    Exchange("/d/other.mpd", "application/octet-stream", "<MPD/>");
    EXPECT_EQ(Candidates.size(), 1);
    EXPECT_EQ(Shown.size(), 1);
}
