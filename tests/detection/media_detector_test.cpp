/*
 * Feeds TMediaDetector, through the TDetectionRig fixture, with hand-built HTTP segments and
 * checks what it reports in the fixture's Shown and Downloaded lists and in the log. A request
 * sent from the desktop address is kept as pending for its connection. A response to that
 * connection pairs with the oldest pending request, and the pair is judged by the formats table,
 * the size rule, the ignored extensions and the once-per-URL rule. Get, Respond and Exchange build
 * these segments. Browser reports go through DecideReported and the same decision. The last tests
 * cover the debug trace and payloads handed over from another thread.
 */
#include "support/detection_rig.h"
#include "support/segments.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QThread>
#include <gtest/gtest.h>
#include <thread>

namespace {
// Nine enabled types with a disabled one among them: audio/mpeg is the ninth enabled entry
// (position 8) although it is the tenth section.
const QByteArray TestFormats = R"(
[video/x-flv]
use=1
desc=Flash Video
ext=flv
[video/mp4]
use=1
desc=MPEG-4 Video
ext=mp4
[video/mpeg]
use=1
desc=MPEG Video
ext=mpg
[application/x-off]
use=0
ext=off
[video/webm]
use=1
ext=webm
[video/quicktime]
use=1
ext=mov
[video/x-matroska]
use=1
ext=mkv
[video/x-msvideo]
use=1
ext=avi
[video/x-ms-wmv]
use=1
ext=wmv
[audio/mpeg]
use=1
desc=MP3 Audio
ext=mp3
[audio/mp4]
use=1
ext=m4a
)";

// Makes Response leave out the Content-Length header. A missing header shows up as Size -1, as
// size_rule_at_the_minimum checks.
constexpr qint64 NoLength = -2;

// A null Host leaves out the Host header; an empty but non-null Host would still write one.
QByteArray Request(const QByteArray& Path, const QByteArray& Host = "media.example") {
    QByteArray Text = "GET " + Path + " HTTP/1.1\r\n";
    if (!Host.isNull())
        Text += "Host: " + Host + "\r\n";
    return Text + "User-Agent: curl/7.88.1\r\nAccept: */*\r\n\r\n";
}

// Status changes only the first line, and a null Type leaves out Content-Type.
QByteArray Response(const QByteArray& Type, qint64 Length, const QByteArray& Status = "200 OK") {
    QByteArray Text = "HTTP/1.1 " + Status + "\r\nServer: nginx\r\n";
    if (!Type.isNull())
        Text += "Content-Type: " + Type + "\r\n";
    if (Length != NoLength)
        Text += "Content-Length: " + QByteArray::number(Length) + "\r\n";
    return Text + "Connection: keep-alive\r\n\r\n";
}

class MediaDetection : public testing::Test, public TDetectionRig {
protected:
    // WrittenFormats runs before the base class is built, so the formats file exists before the
    // rig reads it. The static TTempPlaces keeps one place for every test, and the file is written
    // again on each construction.
    MediaDetection() : TDetectionRig(WrittenFormats()) {
        Settings.DestFolder = Temp.Path(QStringLiteral("downloads"));
    }
    static QString WrittenFormats() {
        static TTempPlaces Place;
        return Place.WriteFile(QStringLiteral("formats.ini"), TestFormats);
    }

    void Get(const QByteArray& Path, int Port = 40000, const QByteArray& Host = "media.example",
             uint32_t To = ServerAddr) {
        Detector.HandleSegment(DesktopAddr, To, Port, 80, Request(Path, Host));
    }
    void Respond(const QByteArray& Type, qint64 Length, int Port = 40000,
                 uint32_t From = ServerAddr) {
        Detector.HandleSegment(From, DesktopAddr, 80, Port, Response(Type, Length));
    }
    // One whole exchange; the URL reported, or an empty text.
    QString Exchange(const QByteArray& Path, const QByteArray& Type, qint64 Length) {
        // Comparing the size of Shown before and after tells whether this exchange added a media,
        // since Shown.last may belong to an earlier exchange.
        const qsizetype Before = Shown.size();
        // The request and the response share NextPort, which is advanced only afterwards, so each
        // exchange gets a connection of its own.
        Get(Path, NextPort);
        Respond(Type, Length, NextPort++);
        return Shown.size() > Before ? Shown.last().Url : QString();
    }

    // Starts away from 40000, the default port of Get and Respond, so exchanges never meet
    // requests left over from single calls.
    int NextPort = 41000;
};

TEST_F(MediaDetection, reports_a_media_once_with_its_log_line) {
    Get("/v/clip.flv");
    Respond("video/x-flv", 409600);
    ASSERT_EQ(Shown.size(), 1);
    const TMedia& Media = Shown[0];
    EXPECT_EQ(Media.Url, "http://media.example/v/clip.flv");
    EXPECT_EQ(Media.Host, "media.example");
    // FileName comes without the extension, and Ext without the dot.
    EXPECT_EQ(Media.FileName, "clip");
    EXPECT_EQ(Media.Ext, "flv");
    EXPECT_EQ(Media.Size, 409600);
    EXPECT_EQ(Media.Format.Desc, "Flash Video");
    // In the default notification mode a media is only shown, so no destination is set.
    EXPECT_TRUE(Media.DestFile.isEmpty());
    ASSERT_EQ(Log.Entries().size(), 1);
    EXPECT_EQ(Log.Entries()[0].Text,
              "Media detected (409600 Bytes): http://media.example/v/clip.flv");
    EXPECT_EQ(Log.Entries()[0].Kind, lkSuccess);
    EXPECT_EQ(Detector.DetectedUrls(), QStringList{"http://media.example/v/clip.flv"});
    // The request is used up once its response is judged.
    EXPECT_EQ(Detector.PendingRequests.Count(), 0);
}

// What the browser reports (over HTTPS, which the capture cannot read) goes through the same
// decision: the formats table, the size rule, the ignored extensions, once per run.
TEST_F(MediaDetection, a_browser_report_takes_the_same_decision_and_names_its_page) {
    // Returns an empty text when the report is taken, and otherwise the reason given to the
    // browser.
    const auto Report = [this](const QString& Url, const QString& Type, qint64 Length) {
        TReportedResponse Reported;
        Reported.Url = Url;
        Reported.Status = 200;
        Reported.ContentType = Type;
        Reported.ContentLength = Length;
        Reported.PageUrl = QStringLiteral("https://media.example/watch?v=1");
        Reported.Session.Cookies = QStringLiteral("session=s3cr3t");
        const qsizetype Before = Shown.size();
        const TDetectionOutcome Outcome = Detector.DecideReported(Reported);
        // The browser is told the same as the person sees.
        EXPECT_EQ(Outcome.Taken, Shown.size() > Before) << Outcome.Text.toStdString();
        return Outcome.Taken ? QString() : Outcome.Text;
    };
    ASSERT_EQ(Report("https://media.example:8443/v/clip.mp4?t=1", "video/mp4", 409600), "");
    const TMedia& Media = Shown.last();
    EXPECT_EQ(Media.Url, "https://media.example:8443/v/clip.mp4?t=1");
    // Host keeps the port taken from the URL.
    EXPECT_EQ(Media.Host, "media.example:8443");
    EXPECT_EQ(Media.FileName, "clip");
    EXPECT_EQ(Media.Ext, "mp4");
    EXPECT_EQ(Media.Size, 409600);
    EXPECT_EQ(Media.Origin, TMedia::orBrowser);
    EXPECT_EQ(
        LogTexts(),
        (QStringList{"Media detected (409600 Bytes): https://media.example:8443/v/clip.mp4?t=1",
                     "Reported by the browser, on the page https://media.example/watch?v=1"}));
    for (const auto& Entry : Log.Entries())
        EXPECT_FALSE(Entry.Text.contains("s3cr3t")) << "cookies are never logged";

    // Each refusal tells the browser why.
    EXPECT_EQ(Report("https://MEDIA.example:8443/v/clip.mp4?t=1", "video/mp4", 409600),
              "reported before");
    EXPECT_EQ(Report("https://media.example/page", "text/html", 409600),
              "not a type of the formats table");
    EXPECT_EQ(Report("https://media.example/small.mp4", "video/mp4", 1000),
              "smaller than the minimum size");
    // audio/mpeg is the ninth enabled type, which refuses an unknown size of -1; video/mp4 just
    // below accepts one.
    EXPECT_EQ(Report("https://media.example/live", "audio/mpeg", -1), "its size is unknown")
        << "the ninth needs a size";
    EXPECT_EQ(Report("https://media.example/stream", "video/mp4", -1), "");
    // A media content type does not save a URL whose extension is on the ignored list.
    EXPECT_EQ(Report("https://media.example/setup.exe", "video/mp4", 500000),
              "its extension is ignored");
    // A media seen by the capture first is not reported again by the browser.
    EXPECT_FALSE(Exchange("/v/both.flv", "video/x-flv", 409600).isEmpty());
    // A URL seen by the capture counts for browser reports too.
    EXPECT_EQ(Report("http://media.example/v/both.flv", "video/x-flv", 409600), "reported before");
    Detector.DetectionActive = false;
    // With DetectionActive false the report is refused before any other check.
    EXPECT_EQ(Report("https://media.example/off.mp4", "video/mp4", 500000), "detection is stopped");
}

TEST_F(MediaDetection, ignores_what_is_not_a_request_from_here_or_a_response_to_it) {
    // A single byte is too short to count as a request.
    Detector.HandleSegment(DesktopAddr, ServerAddr, 40000, 80, "G");
    EXPECT_EQ(Detector.PendingRequests.Count(), 0) << "one byte";
    Detector.HandleSegment(DesktopAddr, ServerAddr, 80, 40000, Request("/a.flv"));
    EXPECT_EQ(Detector.PendingRequests.Count(), 0) << "from port 80 counts as a response";
    Detector.HandleSegment(DesktopAddr, ServerAddr, 40000, 80, "get /a.flv HTTP/1.1\r\n\r\n");
    EXPECT_EQ(Detector.PendingRequests.Count(), 0) << "method in lower case";
    Detector.HandleSegment(OtherServerAddr, ServerAddr, 40000, 80, Request("/a.flv"));
    EXPECT_EQ(Detector.PendingRequests.Count(), 0) << "not from this machine";
    Detector.HandleSegment(DesktopAddr, ServerAddr, 40000, 3128, Request("/a.flv"));
    EXPECT_EQ(Detector.PendingRequests.Count(), 1) << "any destination port, a proxy's too";

    // Addressed to the desktop's port 40000, the connection that holds the pending request.
    Detector.HandleSegment(ServerAddr, DesktopAddr, 3128, 40000, " HTTP/1.1 200 OK\r\n\r\n");
    EXPECT_EQ(Detector.PendingRequests.Count(), 1) << "HTTP must start the segment";
    Detector.DetectionActive = false;
    Respond("video/x-flv", 500000);
    EXPECT_EQ(Detector.PendingRequests.Count(), 1) << "detection off";
    Detector.DetectionActive = true;
    Respond("video/x-flv", 500000);
    EXPECT_EQ(Detector.PendingRequests.Count(), 0);
    EXPECT_EQ(Shown.size(), 1) << "the response's source port plays no part";
}

TEST_F(MediaDetection, without_an_own_address_nothing_is_detected) {
    // An empty own address means no segment counts as coming from this machine, so not even
    // requests are stored.
    Detector.SetOwnIP(QString());
    Get("/v/a.flv");
    Respond("video/x-flv", 500000);
    EXPECT_EQ(Detector.PendingRequests.Count(), 0);
    EXPECT_TRUE(Shown.isEmpty());
}

TEST_F(MediaDetection, pairs_responses_with_the_oldest_request_of_their_connection) {
    // Pending requests are kept per server and client port. The two responses from ServerAddr to
    // 40000 take first and then second, which leaves the request on 40001 and the one to the other
    // server waiting.
    Get("/v/first.flv", 40000);
    Get("/v/other.flv", 40001);
    Get("/v/second.flv", 40000);
    Get("/v/elsewhere.flv", 40000, "media.example", OtherServerAddr);
    Respond("video/x-flv", 500000, 40000);
    Respond("video/x-flv", 500000, 40000);
    ASSERT_EQ(Shown.size(), 2);
    EXPECT_EQ(Shown[0].FileName, "first");
    EXPECT_EQ(Shown[1].FileName, "second");
    EXPECT_EQ(Detector.PendingRequests.Count(), 2);

    Respond("video/x-flv", 500000, 40002);
    EXPECT_EQ(Detector.PendingRequests.Count(), 2) << "no request from that port";
}

TEST_F(MediaDetection, a_rejected_response_still_consumes_its_request) {
    // The HTML response fails the format check but still removes /page.html, so the next response
    // pairs with clip.flv.
    Get("/page.html");
    Get("/v/clip.flv");
    Respond("text/html", 5000);
    EXPECT_TRUE(Shown.isEmpty());
    EXPECT_EQ(Detector.PendingRequests.Count(), 1);
    Respond("video/x-flv", 500000);
    ASSERT_EQ(Shown.size(), 1);
    EXPECT_EQ(Shown[0].FileName, "clip");
}

TEST_F(MediaDetection, content_type_is_matched_whole_and_ignoring_case) {
    // The content type must match a table entry whole, without regard to case; parameters after a
    // semicolon make the match fail.
    EXPECT_FALSE(Exchange("/a/1.mp4", "VIDEO/MP4", 500000).isEmpty());
    EXPECT_TRUE(Exchange("/a/2.mp4", "video/mp4; codecs=avc1", 500000).isEmpty());
    EXPECT_TRUE(Exchange("/a/3.off", "application/x-off", 500000).isEmpty()) << "disabled";
    EXPECT_TRUE(Exchange("/a/4.mp4", QByteArray(), 500000).isEmpty()) << "no Content-Type";
    ASSERT_EQ(Shown.size(), 1);
    // Format carries the table's lower-case content type, not the response's spelling.
    EXPECT_EQ(Shown[0].Format.ContentType, "video/mp4");
}

TEST_F(MediaDetection, size_rule_at_the_minimum) {
    // The minimum is 400 KB: 400 × 1024 = 409600 passes, and 409599 fails.
    ASSERT_EQ(Settings.MinFileSize, 400);
    EXPECT_FALSE(Exchange("/s/a.flv", "video/x-flv", 409600).isEmpty());
    EXPECT_TRUE(Exchange("/s/b.flv", "video/x-flv", 409599).isEmpty());
    // An unknown size passes and is reported as -1.
    EXPECT_FALSE(Exchange("/s/c.flv", "video/x-flv", NoLength).isEmpty());
    EXPECT_EQ(Shown.last().Size, -1);
    EXPECT_EQ(Log.Entries().last().Text, "Media detected (-1 Bytes): http://media.example/s/c.flv");
    // A zero length passes too, despite the minimum.
    EXPECT_FALSE(Exchange("/s/d.flv", "video/x-flv", 0).isEmpty());
}

TEST_F(MediaDetection, the_ninth_enabled_format_needs_a_known_size) {
    // The ninth enabled type (position 8, counting from 0 and skipping the disabled section)
    // refuses both an unknown and a zero size. audio/mp4, after it, accepts an unknown size.
    EXPECT_TRUE(Exchange("/r/live", "audio/mpeg", NoLength).isEmpty());
    EXPECT_TRUE(Exchange("/r/empty.mp3", "audio/mpeg", 0).isEmpty());
    EXPECT_FALSE(Exchange("/r/song.mp3", "audio/mpeg", 409600).isEmpty());
    EXPECT_FALSE(Exchange("/r/other", "audio/mp4", NoLength).isEmpty()) << "the tenth is not";

    // With the minimum at 0, a zero size passes for the ninth type, but an unknown size still does
    // not.
    Settings.MinFileSize = 0;
    EXPECT_FALSE(Exchange("/r/zero.mp3", "audio/mpeg", 0).isEmpty());
    EXPECT_TRUE(Exchange("/r/live2", "audio/mpeg", NoLength).isEmpty());
}

TEST_F(MediaDetection, sizes_are_read_exactly_or_count_as_unknown) {
    // 3000000000 is larger than any 32-bit integer, yet it is read exactly.
    EXPECT_FALSE(Exchange("/big/a.mkv", "video/x-matroska", 3000000000).isEmpty());
    EXPECT_EQ(Shown.last().Size, 3000000000);
    // Trailing letters, a sign, hex notation and a value beyond qint64 all give -1. The media is
    // still reported, because an unknown size passes the rule.
    const QByteArray Odd[] = {"12abc", "-5", "0x1F", "99999999999999999999999"};
    for (const QByteArray& Length : Odd) {
        Get("/odd/" + Length + ".mp4", NextPort);
        Detector.HandleSegment(
            ServerAddr, DesktopAddr, 80, NextPort++,
            "HTTP/1.1 200 OK\r\nContent-Type: video/mp4\r\nContent-Length: " + Length + "\r\n\r\n");
        ASSERT_FALSE(Shown.isEmpty());
        EXPECT_EQ(Shown.last().Size, -1) << Length.constData();
    }
}

TEST_F(MediaDetection, a_response_is_judged_by_its_headers_not_its_status) {
    // The 404 response is taken on its headers alone.
    Get("/e/err.flv");
    Detector.HandleSegment(ServerAddr, DesktopAddr, 80, 40000,
                           Response("video/x-flv", 500000, "404 Not Found"));
    // The 206 response fails only on its size of 1000 bytes.
    Get("/e/part.flv");
    Detector.HandleSegment(ServerAddr, DesktopAddr, 80, 40000,
                           Response("video/x-flv", 1000, "206 Partial Content"));
    ASSERT_EQ(Shown.size(), 1);
    EXPECT_EQ(Shown[0].FileName, "err");
}

TEST_F(MediaDetection, ignored_extensions_include_the_query_string) {
    // The ignored list is checked without regard to case, so B.Zip is dropped too.
    EXPECT_TRUE(Exchange("/a/b.exe", "video/mp4", 500000).isEmpty());
    EXPECT_TRUE(Exchange("/a/B.Zip", "video/mp4", 500000).isEmpty());
    // The query is part of the extension that is compared, so .exe?x=1 is not on the list.
    EXPECT_FALSE(Exchange("/a/b.exe?x=1", "video/mp4", 500000).isEmpty());
    Settings.SetIgnoredExtensions(QString());
    EXPECT_FALSE(Exchange("/a/c.exe", "video/mp4", 500000).isEmpty());
}

TEST_F(MediaDetection, extension_comes_from_a_three_letter_path_or_the_format) {
    // The path's extension is used, in lower case, when it has exactly three characters; otherwise
    // the format's ext from the table is used.
    Exchange("/a/clip.flv", "video/mp4", 500000);
    EXPECT_EQ(Shown.last().Ext, "flv") << "whatever the format's ext says";
    Exchange("/a/CLIP2.FLV", "video/mp4", 500000);
    EXPECT_EQ(Shown.last().Ext, "flv");
    // .mpeg has four letters, so the table gives mpg, yet .mpeg is still cut from the name.
    Exchange("/a/clip.mpeg", "video/mpeg", 500000);
    EXPECT_EQ(Shown.last().Ext, "mpg");
    EXPECT_EQ(Shown.last().FileName, "clip");
    // With no extension, the whole last segment, query included, becomes the name.
    Exchange("/a/get?id=3", "video/mpeg", 500000);
    EXPECT_EQ(Shown.last().Ext, "mpg");
    EXPECT_EQ(Shown.last().FileName, "get?id=3");
    // %2F decodes to a slash, which is then replaced by _. %FF is not UTF-8, so it stays as text.
    Exchange("/a/My%20Holiday%2FClip%FF.mp4", "video/mp4", 500000);
    EXPECT_EQ(Shown.last().FileName, "My Holiday_Clip%FF") << "decoded, then made safe";
    // The whole text .flv?id=7 is cut from the name.
    Exchange("/a/v.flv?id=7", "video/x-flv", 500000);
    EXPECT_EQ(Shown.last().FileName, "v");
    EXPECT_EQ(Shown.last().Ext, "flv") << ".FLV?ID=7 is not three letters: the format's ext";
}

TEST_F(MediaDetection, long_or_empty_names_get_a_time_stamp) {
    const QRegularExpression Stamp(QStringLiteral("^\\d{4}-\\d{2}-\\d{2}_\\d{2}-\\d{2}-\\d{2}$"));
    // A last segment of 39 characters keeps its 35-character name. At 40 characters, the name is
    // replaced by a stamp of the form date_time.
    const QByteArray Name39 = QByteArray(35, 'a') + ".flv";
    const QByteArray Name40 = QByteArray(36, 'b') + ".flv";
    Exchange("/n/" + Name39, "video/x-flv", 500000);
    EXPECT_EQ(Shown.last().FileName, QString(35, u'a'));
    Exchange("/n/" + Name40, "video/x-flv", 500000);
    EXPECT_TRUE(Stamp.match(Shown.last().FileName).hasMatch())
        << Shown.last().FileName.toStdString();
    Exchange("/n/dir/", "video/x-flv", 500000);
    EXPECT_TRUE(Stamp.match(Shown.last().FileName).hasMatch());
    Exchange("/n/.flv", "video/x-flv", 500000);
    EXPECT_TRUE(Stamp.match(Shown.last().FileName).hasMatch()) << "nothing left of the name";
}

TEST_F(MediaDetection, each_url_is_reported_once_whatever_its_letter_case) {
    // A repeat, even in another letter case, is dropped, but its request is still used up, and
    // only the first report writes a log line.
    EXPECT_FALSE(Exchange("/v/Clip.flv", "video/x-flv", 500000).isEmpty());
    EXPECT_TRUE(Exchange("/v/Clip.flv", "video/x-flv", 500000).isEmpty());
    EXPECT_TRUE(Exchange("/V/CLIP.FLV", "video/x-flv", 500000).isEmpty());
    EXPECT_EQ(Log.Entries().size(), 1);
    EXPECT_EQ(Detector.PendingRequests.Count(), 0);
}

TEST_F(MediaDetection, builds_the_url_from_host_and_path) {
    // Backslashes in the path become slashes, and the Host value, port included, goes in front of
    // the path.
    Get("/a\\b\\c.flv", 40000, "media.example:8080");
    Respond("video/x-flv", 500000);
    EXPECT_EQ(Shown.last().Url, "http://media.example:8080/a/b/c.flv");
    EXPECT_EQ(Shown.last().Host, "media.example:8080");

    // Without a Host header the URL has an empty host.
    Get("/nohost.flv", 40000, QByteArray());
    Respond("video/x-flv", 500000);
    EXPECT_EQ(Shown.last().Url, "http:///nohost.flv");

    // Through a proxy the request names the whole URL.
    Get("http://origin.example/p/clip.flv", 40000, "origin.example");
    Respond("video/x-flv", 500000);
    EXPECT_EQ(Shown.last().Url, "http://origin.example/p/clip.flv");
}

TEST_F(MediaDetection, malformed_requests_stay_inside_the_detection) {
    // A bare GET has no path and no host, yet it still pairs with the response and gives just the
    // scheme.
    Detector.HandleSegment(DesktopAddr, ServerAddr, 40000, 80, "GET");
    Respond("video/x-flv", 500000);
    ASSERT_EQ(Shown.size(), 1);
    EXPECT_EQ(Shown[0].Url, "http://");
    // A request full of NULs and bad bytes, and a response cut short by a NUL, are paired and used
    // up without any new media or log line.
    Detector.HandleSegment(DesktopAddr, ServerAddr, 40000, 80, QByteArray("GET\0\0\xff\xfe", 7));
    Detector.HandleSegment(ServerAddr, DesktopAddr, 80, 40000, QByteArray("HTTP\0\r\n\0", 8));
    EXPECT_EQ(Detector.PendingRequests.Count(), 0);
    EXPECT_TRUE(Log.Entries().size() == 1);
}

TEST_F(MediaDetection, notification_mode_shows_and_download_mode_downloads) {
    Exchange("/m/shown.flv", "video/x-flv", 500000);
    ASSERT_EQ(Shown.size(), 1);
    EXPECT_TRUE(Downloaded.isEmpty());
    EXPECT_TRUE(Shown[0].DestFile.isEmpty());

    // With NotificationType 1 or 7 the media is downloaded instead of shown, into DestFolder,
    // named by name and extension.
    for (const int Mode : {1, 7}) {
        Settings.NotificationType = Mode;
        Get("/m/auto" + QByteArray::number(Mode) + ".mp4", NextPort);
        Respond("video/mp4", 500000, NextPort++);
    }
    EXPECT_EQ(Shown.size(), 1);
    ASSERT_EQ(Downloaded.size(), 2);
    EXPECT_EQ(Downloaded[0].DestFile, Temp.Path(QStringLiteral("downloads/auto1.mp4")));
    EXPECT_EQ(Downloaded[1].DestFile, Temp.Path(QStringLiteral("downloads/auto7.mp4")));

    // A trailing slash on DestFolder does not double the separator.
    Settings.DestFolder = Temp.Path(QStringLiteral("dl/"));
    Get("/m/slash.mp4", NextPort);
    Respond("video/mp4", 500000, NextPort++);
    EXPECT_EQ(Downloaded.last().DestFile, Temp.Path(QStringLiteral("dl/slash.mp4")));
}

TEST_F(MediaDetection, a_name_from_the_network_never_leaves_the_download_folder) {
    Settings.NotificationType = 1;
    // The slash inside the path's extension becomes _, so the file stays directly in downloads.
    Get("/x.y/z", NextPort);
    Respond("video/mp4", 500000, NextPort++);
    ASSERT_EQ(Downloaded.size(), 1);
    EXPECT_EQ(Downloaded[0].Ext, "y_z") << "the extension .Y/Z has four characters";
    EXPECT_EQ(Downloaded[0].DestFile, Temp.Path(QStringLiteral("downloads/z.y_z")));
}

TEST_F(MediaDetection, a_url_is_not_reported_twice_when_a_hand_off_lets_events_run) {
    // OnShowMedia starts a nested exchange for the same URL during the first delivery. The test
    // expects the URL to count as reported already by then, so Shown grows only once.
    Detector.OnShowMedia = [this](const TMedia& Media) {
        Shown.append(Media);
        Exchange("/v/again.flv", "video/x-flv", 500000); // a nested delivery of the same URL
    };
    Exchange("/v/again.flv", "video/x-flv", 500000);
    EXPECT_EQ(Shown.size(), 1);
}

TEST_F(MediaDetection, debug_trace_follows_each_step) {
    // A TDebugLog built with true records lines, while the fixture's own DebugLog stays empty.
    TDebugLog Trace(true);
    TMediaDetector Traced(Settings, Log, Trace);
    Traced.SetOwnIP(QStringLiteral("198.51.100.2"));
    Traced.DetectionActive = true;
    // On port 40000, a.exe is older than b.flv. The first response therefore pairs with a.exe and
    // is refused for its extension; the second pairs with b.flv and fails on its size of 10 bytes.
    Traced.HandleSegment(DesktopAddr, ServerAddr, 40001, 80, Request("/t/other.flv"));
    Traced.HandleSegment(DesktopAddr, ServerAddr, 40000, 80, Request("/t/a.exe"));
    Traced.HandleSegment(DesktopAddr, ServerAddr, 40000, 80, Request("/t/b.flv"));
    const QByteArray First = Response("video/x-flv", 500000);
    Traced.HandleSegment(ServerAddr, DesktopAddr, 80, 40000, First);
    Traced.HandleSegment(ServerAddr, DesktopAddr, 80, 40000, Response("video/x-flv", 10));
    const QList<QByteArray> Expected = {
        "CORVELA : Response : " + First,
        "CORVELA : Record : 203.0.113.5:40001",
        "CORVELA : Record : 203.0.113.5:40000",
        "CORVELA : PortSource=PortDestination",
        "CORVELA : Content-Type: video/x-flv",
        "CORVELA : DetectedFormatIdx: 0",
        "CORVELA : FileSize: 500000",
        "CORVELA : Grabbed Url: http://media.example/t/a.exe",
        "CORVELA : Extension not allowed",
        "CORVELA : Response : " + Response("video/x-flv", 10),
        "CORVELA : Record : 203.0.113.5:40001",
        "CORVELA : Record : 203.0.113.5:40000",
        "CORVELA : PortSource=PortDestination",
        "CORVELA : Content-Type: video/x-flv",
        "CORVELA : DetectedFormatIdx: 0",
        "CORVELA : FileSize: 10",
        "CORVELA : FileSize or Format not right",
    };
    EXPECT_EQ(Trace.Lines(), Expected);
    EXPECT_TRUE(DebugLog.Lines().isEmpty()) << "the delivered build records nothing";
}

TEST_F(MediaDetection, the_trace_quotes_a_response_once_however_many_requests_wait) {
    TDebugLog Trace(true);
    TMediaDetector Traced(Settings, Log, Trace);
    Traced.SetOwnIP(QStringLiteral("198.51.100.2"));
    Traced.DetectionActive = true;
    // 20000 requests wait for another server. If every waiting request quoted the 14 KB response,
    // the trace would reach about 280 MB. The test expects one quote plus a short key line for
    // each request, which stays under 2 MB.
    for (int Port = 20000; Port < 40000; ++Port)
        Traced.HandleSegment(DesktopAddr, OtherServerAddr, Port, 80, Request("/w/x.flv"));
    Traced.HandleSegment(DesktopAddr, ServerAddr, 40000, 80, Request("/t/b.flv"));
    const QByteArray Big = Response("video/x-flv", 500000) + QByteArray(14000, 'x');
    Traced.HandleSegment(ServerAddr, DesktopAddr, 80, 40000, Big);
    qint64 Bytes = 0;
    for (const QByteArray& Line : Trace.Lines())
        Bytes += Line.size();
    EXPECT_LT(Bytes, 2 * 1024 * 1024) << "20 000 waiting requests: one copy of 14 KB, keys after";
    EXPECT_EQ(Trace.Lines().count("CORVELA : Response : " + Big), 1);
}

TEST_F(MediaDetection, payloads_from_the_capture_thread_are_handled_here_in_order) {
    // The 1000 bytes of x do not start with HTTP and are ignored. The two responses then pair with
    // one and two, in order.
    const QByteArray Frames[] = {
        MakeFrame(DesktopAddr, ServerAddr, 40000, 80, Request("/q/one.flv")),
        MakeFrame(DesktopAddr, ServerAddr, 40000, 80, Request("/q/two.flv")),
        MakeFrame(ServerAddr, DesktopAddr, 80, 40000, Response("video/x-flv", 500000)),
        MakeFrame(ServerAddr, DesktopAddr, 80, 40000, QByteArray(1000, 'x')),
        MakeFrame(ServerAddr, DesktopAddr, 80, 40000, Response("video/x-flv", 500000)),
    };
    Qt::HANDLE HandledOn = nullptr;
    Detector.OnShowMedia = [&](const TMedia& Media) {
        Shown.append(Media);
        HandledOn = QThread::currentThreadId();
    };
    // TCPDataCaptureTCPData is called from a separate std::thread. The test expects nothing to be
    // handled until this thread processes its events.
    std::thread Capture([&] {
        for (const QByteArray& Frame : Frames) {
            // The payload starts after the Ethernet, IP and TCP header structs, so its pointer and
            // length skip their combined size.
            const int Header = sizeof(ETH_HDR) + sizeof(IP_HDR) + sizeof(TCP_HDR);
            Detector.TCPDataCaptureTCPData(nullptr, nullptr, EthOf(Frame), IpOf(Frame),
                                           TcpOf(Frame), Frame.constData() + Header,
                                           Frame.size() - Header);
        }
    });
    Capture.join();
    EXPECT_TRUE(Shown.isEmpty()) << "nothing is handled on the capture thread";
    // A single processEvents pass is expected to handle every handed-over payload, in the order it
    // was sent.
    QCoreApplication::processEvents();
    ASSERT_EQ(Shown.size(), 2);
    EXPECT_EQ(Shown[0].FileName, "one");
    EXPECT_EQ(Shown[1].FileName, "two");
    EXPECT_EQ(HandledOn, QThread::currentThreadId());
}
} // namespace
