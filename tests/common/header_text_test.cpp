/*
 * Tests the text helpers that read captured HTTP headers. SplitLines returns views into the bytes
 * it is given; it breaks at CR LF, a lone LF or a lone CR, and stops at a NUL. GetHeaderValue
 * takes such lines and returns the trimmed text after the separator, from the first line whose
 * first word matches the name without regard to case. The later tests cover the request path,
 * percent decoding that accepts only valid UTF-8, cutting a URL into name and extension, and
 * turning wire bytes into text.
 */
#include "common/header_text.h"

#include <gtest/gtest.h>

namespace {
// Copies the views so that the result no longer depends on the bytes SplitLines was given.
QList<QByteArray> Copies(const QList<QByteArrayView>& Views) {
    QList<QByteArray> Lines;
    for (const QByteArrayView View : Views)
        Lines.append(View.toByteArray());
    return Lines;
}

TEST(HeaderText, lines_break_at_cr_lf_or_both_and_end_at_nul) {
    EXPECT_EQ(Copies(SplitLines("a\r\nb\nc\rd")), (QList<QByteArray>{"a", "b", "c", "d"}));
    EXPECT_EQ(Copies(SplitLines("a\r\n\r\nbody")), (QList<QByteArray>{"a", "", "body"}));
    EXPECT_EQ(Copies(SplitLines("a\n")), QList<QByteArray>{"a"});
    // Two lone CRs are two breaks with an empty line between them, while CR LF counts as one
    // break.
    EXPECT_EQ(Copies(SplitLines("a\r\rb")), (QList<QByteArray>{"a", "", "b"}));
    // The NUL at offset 4 ends the text, so c and d are never seen.
    EXPECT_EQ(Copies(SplitLines(QByteArray("a\r\nb\0c\r\nd", 9))), (QList<QByteArray>{"a", "b"}));
    EXPECT_TRUE(SplitLines("").isEmpty());
}

TEST(HeaderText, header_value_of_the_first_matching_line) {
    const QByteArray Text = "HTTP/1.1 200 OK\r\n"
                            "X-Note: Content-Type: fake\r\n"
                            "content-length : 123 \r\n"
                            "Content-Type:\tvideo/mp4\r\n"
                            "Content-Type: audio/mpeg\r\n"
                            "Folded: first\r\n second\r\n"
                            "Empty:\r\n\r\n";
    const auto Lines = SplitLines(Text);
    // The blank before the colon and the trailing blank do not stop the match.
    EXPECT_EQ(GetHeaderValue("Content-Length", Lines, ':'), "123");
    // The X-Note line carries Content-Type only in its value and is passed over. Of the two real
    // Content-Type lines the first wins, and its leading tab is trimmed.
    EXPECT_EQ(GetHeaderValue("CONTENT-TYPE", Lines, ':'), "video/mp4");
    EXPECT_EQ(GetHeaderValue("Folded", Lines, ':'), "first") << "cut at the line end";
    EXPECT_EQ(GetHeaderValue("Empty", Lines, ':'), "");
    EXPECT_EQ(GetHeaderValue("Missing", Lines, ':'), "");
    EXPECT_EQ(GetHeaderValue("HTTP/1.1", Lines, ':'), "") << "a line without the separator";
}

TEST(HeaderText, header_name_is_the_first_word_of_the_line) {
    // Leading blanks are skipped. Only the first separator splits the line, so the port's colon
    // stays in the value.
    const auto Lines = SplitLines("  Host: a.example:8080\r\n"
                                  "Content Length: 5\r\n"
                                  "\"Content-Length\": 7\r\n");
    EXPECT_EQ(GetHeaderValue("Host", Lines, ':'), "a.example:8080");
    EXPECT_EQ(GetHeaderValue("Content-Length", Lines, ':'), "7") << "a quoted name";
    // The name is read as one word up to the blank, so "Content Length" answers for Content.
    EXPECT_EQ(GetHeaderValue("Content", Lines, ':'), "5") << "the word ends at the blank";
}

TEST(HeaderText, request_path_is_the_second_word) {
    EXPECT_EQ(GetRequestPath("GET /v/clip.flv HTTP/1.1"), "/v/clip.flv");
    // Runs of blanks and tabs between the words count as one break.
    EXPECT_EQ(GetRequestPath("GET  \t /a%20b.mp4   HTTP/1.0"), "/a%20b.mp4");
    EXPECT_EQ(GetRequestPath("GET http://h.example/x.mp4 HTTP/1.1"), "http://h.example/x.mp4");
    // Quotes keep a blank inside the path and are themselves removed.
    EXPECT_EQ(GetRequestPath("GET \"/with blank.mp4\" HTTP/1.1"), "/with blank.mp4");
    EXPECT_EQ(GetRequestPath("GET"), "");
    EXPECT_EQ(GetRequestPath(""), "");
}

TEST(HeaderText, percent_escapes_read_as_utf8_and_what_is_not_utf8_stays) {
    EXPECT_EQ(DecodePercentEscapes("My%20Holiday%20Clip.mp4"), "My Holiday Clip.mp4");
    // Hex digits are accepted in either case, and a four-byte sequence becomes one character.
    EXPECT_EQ(DecodePercentEscapes("%C3%a9t%C3%A9%20%F0%9F%8E%AC"), "\u00E9t\u00E9 \U0001F3AC");
    // Bytes that are not valid UTF-8 keep their %XX text, while valid escapes next to them still
    // decode: %41 becomes A.
    EXPECT_EQ(DecodePercentEscapes("%FF%41%C3"), "%FFA%C3") << "a lone byte, a cut sequence";
    EXPECT_EQ(DecodePercentEscapes("%C3%28%E2%82x"), "%C3(%E2%82x") << "a broken continuation";
    // Overlong forms and surrogate code points are not valid UTF-8, so the text stays as written.
    EXPECT_EQ(DecodePercentEscapes("%C0%AF%ED%A0%80"), "%C0%AF%ED%A0%80")
        << "overlong and surrogate forms";
    // A % that is not followed by two hex digits stays as it is, including the trailing %4.
    EXPECT_EQ(DecodePercentEscapes("100%%zz%4"), "100%%zz%4");
    EXPECT_EQ(DecodePercentEscapes("a%2Fb%00"), QString("a/b") + QChar(0))
        << "decoded; the safe-name rule comes after";
}

TEST(HeaderText, url_file_name_and_extension) {
    // The name is everything after the last slash, with the query included.
    EXPECT_EQ(GetUrlFileName("http://h/v/clip.flv?id=7"), "clip.flv?id=7");
    EXPECT_EQ(GetUrlFileName("http://h/v/"), "");
    // The extension also keeps the query after it.
    EXPECT_EQ(ExtractFileExt("/v/a.flv?start=0"), ".flv?start=0");
    EXPECT_EQ(ExtractFileExt("/v/a"), "");
    EXPECT_EQ(ExtractFileExt("/v.d/a"), ".d/a") << "a slash does not end an extension";
    // A backslash or a colon after the dot means there is no extension.
    EXPECT_EQ(ExtractFileExt("/v/a.b\\c"), "");
    EXPECT_EQ(ExtractFileExt("/v/a.b:c"), "");
    EXPECT_EQ(RemoveFileExt("clip.flv?id=7"), "clip");
    // When no extension is found, RemoveFileExt returns the text unchanged.
    EXPECT_EQ(RemoveFileExt("a.b:c"), "a.b:c");
    // Only ASCII letters are upper-cased; é stays as it is.
    EXPECT_EQ(AsciiUpper(QStringLiteral("a.flv?é")), QStringLiteral("A.FLV?é"));
}

TEST(HeaderText, wire_bytes_become_text_without_loss) {
    // Valid UTF-8 is decoded as UTF-8.
    EXPECT_EQ(TextFromWire("/vid\xc3\xa9o.mp4"), QStringLiteral("/vidéo.mp4"));
    const QByteArray Latin1 = "/vid\xe9o.mp4";
    // Bytes that are not UTF-8 map one to one onto characters, so toLatin1 gives the same bytes
    // back.
    EXPECT_EQ(TextFromWire(Latin1).toLatin1(), Latin1);
    // In a URL, what no URL may hold (and no record could keep) is percent-encoded.
    EXPECT_EQ(UrlTextFromWire("/a\x01"
                              "b\rc\x7f/\xef\xbf\xbe/vid\xc3\xa9o.mp4"),
              QStringLiteral("/a%01b%0Dc%7F/%EF%BF%BE/vidéo.mp4"));
}
} // namespace
