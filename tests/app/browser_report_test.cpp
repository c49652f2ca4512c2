// Messages from the browser extension: native messaging's framing over a real pipe, and the
// checks every message passes before it may become a report.
#include "app/browser_report.h"

#include <QBuffer>
#include <QFile>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace {
// A message with every field set; a_good_message_becomes_a_report expects each one back in the
// report.
const QByteArray Good =
    R"({"url":"https://media.example/v/clip.mp4?t=1","status":206,"contentType":"video/mp4",)"
    R"("contentLength":420000,"contentDisposition":"attachment; filename=\"clip.mp4\"",)"
    R"("pageUrl":"https://media.example/watch","referer":"https://media.example/watch",)"
    R"("userAgent":"Mozilla/5.0","cookies":"session=s3cr3t"})";

// The frames as the browser writes them, in pieces, on a pipe read as the host reads its input.
QList<TFrameRead> ReadThroughPipe(const QByteArray& Stream, QList<QByteArray>* Messages) {
    // The test plays both ends of a real pipe. A thread writes the stream three bytes at a time
    // and sleeps 1 ms every 100 writes (At steps by 3, so At % 300 hits every 100th). This way
    // frame lengths and bodies arrive split across reads.
    int Pipe[2];
    EXPECT_EQ(pipe(Pipe), 0);
    std::thread Browser([&] {
        for (qsizetype At = 0; At < Stream.size(); At += 3) {
            EXPECT_EQ(
                write(Pipe[1], Stream.constData() + At, std::min<qsizetype>(3, Stream.size() - At)),
                std::min<qsizetype>(3, Stream.size() - At));
            if (At % 300 == 0)
                usleep(1000);
        }
        // Closing the write end is what lets the reader see end of input and return End or
        // Truncated; otherwise the last read would block.
        close(Pipe[1]);
    });
    QFile In;
    // Unbuffered makes each read go straight to the descriptor, so the reader must cope with short
    // reads itself.
    EXPECT_TRUE(In.open(Pipe[0], QIODevice::ReadOnly | QIODevice::Unbuffered));
    QList<TFrameRead> Results;
    QByteArray Message;
    // Reads until any result other than Message, so the last entry of Results tells how the stream
    // ended.
    for (;;) {
        Results.append(ReadBrowserFrame(In, Message));
        if (Results.last() != TFrameRead::Message)
            break;
        Messages->append(Message);
    }
    Browser.join();
    close(Pipe[0]);
    return Results;
}

TEST(BrowserMessages, frames_arrive_whole_however_the_pipe_cuts_them) {
    QList<QByteArray> Messages;
    // An empty body is still a message; only a clean end of input after a whole frame gives End.
    EXPECT_EQ(
        ReadThroughPipe(BrowserFrame(Good) + BrowserFrame("{}") + BrowserFrame(""), &Messages),
        (QList<TFrameRead>{TFrameRead::Message, TFrameRead::Message, TFrameRead::Message,
                           TFrameRead::End}));
    EXPECT_EQ(Messages, (QList<QByteArray>{Good, "{}", ""}));

    Messages.clear();
    // Dropping the last five bytes cuts the body short of the length the prefix announces.
    EXPECT_EQ(ReadThroughPipe(BrowserFrame(Good).chopped(5), &Messages),
              QList<TFrameRead>{TFrameRead::Truncated});
    // Two bytes are fewer than native messaging's four-byte length prefix, so even the length is
    // truncated.
    EXPECT_EQ(ReadThroughPipe(QByteArray("\x10\x00", 2), &Messages),
              QList<TFrameRead>{TFrameRead::Truncated});
    // A length over the limit is refused before a byte of the message is read.
    QByteArray Huge = BrowserFrame("{}");
    // The prefix is in native byte order. On a little-endian host, byte 3 is the most significant,
    // so 0x7f makes the length about 2 GB.
    Huge[3] = '\x7f';
    EXPECT_EQ(ReadThroughPipe(Huge, &Messages), QList<TFrameRead>{TFrameRead::TooLong});
    EXPECT_TRUE(Messages.isEmpty());
}

TEST(BrowserMessages, a_good_message_becomes_a_report) {
    TBrowserReport Report;
    ASSERT_EQ(ParseBrowserReport(Good, Report), "");
    EXPECT_EQ(Report.Url, "https://media.example/v/clip.mp4?t=1");
    EXPECT_EQ(Report.Status, 206);
    EXPECT_EQ(Report.ContentType, "video/mp4");
    EXPECT_EQ(Report.ContentLength, 420000);
    EXPECT_EQ(Report.ContentDisposition, "attachment; filename=\"clip.mp4\"");
    EXPECT_EQ(Report.PageUrl, "https://media.example/watch");
    EXPECT_EQ(Report.Session.Referer, "https://media.example/watch");
    EXPECT_EQ(Report.Session.UserAgent, "Mozilla/5.0");
    EXPECT_EQ(Report.Session.Cookies, "session=s3cr3t");
    // Only the URL and the status are required; a missing length is an unknown one.
    ASSERT_EQ(ParseBrowserReport(R"({"url":"http://198.51.100.1/a.mp3","status":200})", Report),
              "");
    EXPECT_EQ(Report.ContentLength, -1);
    EXPECT_EQ(Report.Session.Cookies, "");
}

TEST(BrowserMessages, bad_messages_are_refused_with_the_reason) {
    // 20 000 characters plus the scheme and host exceed the 16384-character limit.
    const QByteArray LongUrl = "\"http://a.example/" + QByteArray(20000, 'x') + "\"";
    // Each JSON text with the exact refusal it must produce; the reason names the first check that
    // fails.
    const struct {
        QByteArray Json;
        const char* Reason;
    } Cases[] = {
        {"{\"url\":", "not JSON (unterminated object)"},
        {"[1,2]", "not a JSON object"},
        {R"({"url":42,"status":200})", "\"url\" is not a text"},
        {R"({"url":"ftp://a.example/f.mp4","status":200})", "\"url\" is not an http or https URL"},
        {R"j({"url":"javascript:alert(1)","status":200})j", "\"url\" is not an http or https URL"},
        {R"({"url":"http:///f.mp4","status":200})", "\"url\" is not an http or https URL"},
        {R"({"status":200})", "\"url\" is not an http or https URL"},
        {"{\"url\":" + LongUrl + ",\"status\":200}", "\"url\" is longer than 16384 characters"},
        {R"({"url":"http://a.example/f.mp4","status":404})", "\"status\" is not 200 or 206"},
        {R"({"url":"http://a.example/f.mp4","status":"200"})", "\"status\" is not 200 or 206"},
        {R"({"url":"http://a.example/f.mp4","status":200,"contentLength":-1})",
         "\"contentLength\" is not a size"},
        {R"({"url":"http://a.example/f.mp4","status":200,"contentLength":1.5})",
         "\"contentLength\" is not a size"},
        {R"({"url":"http://a.example/f.mp4","status":200,"contentLength":1e300})",
         "\"contentLength\" is not a size"},
        {R"({"url":"http://a.example/f.mp4","status":200,"contentLength":"9"})",
         "\"contentLength\" is not a number"},
        {R"({"url":"http://a.example/f.mp4","status":200,"cookies":{"a":1}})",
         "\"cookies\" is not a text"},
        {R"({"url":"http://a.example/f.mp4","status":200,"cookies":"a=1\r\nX-Evil: 1"})",
         "\"cookies\" holds a control character"},
        {R"({"url":"http://a.example/f.mp4","status":200,"pageUrl":"http://a.example/\n[fake]"})",
         "\"pageUrl\" holds a control character"},
    };
    for (const auto& Case : Cases) {
        TBrowserReport Report;
        // A fresh Report per case. The failure note shows only 80 bytes, because the long-URL case
        // is over 20 000.
        EXPECT_EQ(ParseBrowserReport(Case.Json, Report), Case.Reason)
            << Case.Json.left(80).constData();
    }
}

TEST(BrowserMessages, the_caller_is_named_by_each_browser_its_own_way) {
    // Chrome passes the caller's origin as the first argument. The ID is taken from between the
    // scheme and the trailing slash, and later arguments such as --parent-window are ignored.
    EXPECT_EQ(CallerExtensionId({"chrome-extension://abcdefghijklmnopabcdefghijklmnop/"}),
              "abcdefghijklmnopabcdefghijklmnop");
    EXPECT_EQ(CallerExtensionId({"chrome-extension://abcd/", "--parent-window=0"}), "abcd");
    // Firefox passes the manifest path first and the extension ID second.
    EXPECT_EQ(CallerExtensionId({"/usr/lib/mozilla/native-messaging-hosts/x.json", "corvela@ext"}),
              "corvela@ext");
    EXPECT_EQ(CallerExtensionId({}), "");
    // No arguments, or an origin without its trailing slash, give an empty ID.
    EXPECT_EQ(CallerExtensionId({"chrome-extension://abcd"}), "");
}
} // namespace
