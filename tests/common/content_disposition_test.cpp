#include "common/content_disposition.h"

#include <gtest/gtest.h>

namespace {
// The name as servers write it, and as hostile ones do: the extended form wins, quotes and
// escapes are undone, and no folder the sender put in front survives.
TEST(ContentDisposition, gives_the_servers_file_name_without_any_folder) {
    EXPECT_EQ(ContentDispositionFileName(R"(attachment; filename="Holiday clip.mp4")"),
              "Holiday clip.mp4");
    EXPECT_EQ(ContentDispositionFileName("inline;filename=clip.webm ; size=3"), "clip.webm");
    EXPECT_EQ(ContentDispositionFileName(R"(attachment; FILENAME="a \"b\".mp4")"), "a \"b\".mp4");
    EXPECT_EQ(ContentDispositionFileName(
                  R"(attachment; filename="fallback.mp4"; filename*=UTF-8''%C3%A9t%C3%A9.mp4)"),
              QString::fromUtf8("\xC3\xA9t\xC3\xA9.mp4"));
    EXPECT_EQ(ContentDispositionFileName("attachment; filename*=iso-8859-1'en'%E9t%E9.mp4"),
              QString::fromUtf8("\xC3\xA9t\xC3\xA9.mp4"));
    // A folder in front, either kind of separator.
    EXPECT_EQ(ContentDispositionFileName(R"(attachment; filename="../../.bashrc")"), ".bashrc");
    EXPECT_EQ(ContentDispositionFileName(R"(attachment; filename=C:\Windows\evil.mp4)"),
              "evil.mp4");
    EXPECT_EQ(ContentDispositionFileName("attachment; filename*=UTF-8''..%2F..%2Fetc%2Fpasswd"),
              "passwd");
    // Nothing usable: no name, a name that is only a folder, bytes that are not what they say.
    EXPECT_EQ(ContentDispositionFileName("attachment"), "");
    EXPECT_EQ(ContentDispositionFileName(R"(attachment; filename="dir/")"), "");
    EXPECT_EQ(ContentDispositionFileName(
                  R"(attachment; filename="plain.mp4"; filename*=UTF-8''%FF%FE.mp4)"),
              "plain.mp4");
    EXPECT_EQ(ContentDispositionFileName("attachment; filename*=koi8-r''%E1.mp4"), "");
    EXPECT_EQ(ContentDispositionFileName(R"(attachment; filename="unterminated)"), "unterminated");
    EXPECT_EQ(ContentDispositionFileName(";;;=;filename"), "");
}
} // namespace
