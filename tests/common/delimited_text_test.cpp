/*
 * Tests SplitDelimited, which splits bytes at a delimiter and at blanks. It keeps empty items
 * between delimiters, reads a double-quoted item as one item with a doubled quote inside standing
 * for one quote, and stops at the first NUL. TDelimitedReader hands out the same items one at a
 * time through Next, which returns false once none are left.
 */
#include "common/delimited_text.h"

#include <gtest/gtest.h>

namespace {
using Items = QList<QByteArray>;

TEST(DelimitedText, splits_at_the_delimiter_and_at_blanks) {
    EXPECT_EQ(SplitDelimited("exe,zip,msi,dat", ','), (Items{"exe", "zip", "msi", "dat"}));
    EXPECT_EQ(SplitDelimited("  exe , zip\t,msi", ','), (Items{"exe", "zip", "msi"}));
    // A blank splits as well as the delimiter does, so one item becomes two.
    EXPECT_EQ(SplitDelimited("my ext", ','), (Items{"my", "ext"}));
    EXPECT_EQ(SplitDelimited("", ','), Items{});
    EXPECT_EQ(SplitDelimited(" \t\r\n", ','), Items{});
}

TEST(DelimitedText, keeps_empty_items_between_and_after_delimiters) {
    EXPECT_EQ(SplitDelimited("a,,b", ','), (Items{"a", "", "b"}));
    EXPECT_EQ(SplitDelimited("a,", ','), (Items{"a", ""}));
    // A trailing comma gives an empty last item, but blanks after that comma drop it.
    EXPECT_EQ(SplitDelimited("a, ", ','), Items{"a"}) << "blanks after the last comma";
}

TEST(DelimitedText, quoted_items_keep_blanks_and_doubled_quotes) {
    EXPECT_EQ(SplitDelimited(R"("my ext",zip)", ','), (Items{"my ext", "zip"}));
    // With the blank as the delimiter, each doubled quote inside the quotes becomes a single
    // quote.
    EXPECT_EQ(SplitDelimited(R"("say ""hi""" x)", ' '), (Items{R"(say "hi")", "x"}));
    EXPECT_EQ(SplitDelimited(R"("open ended)", ','), Items{"open ended"});
    // A closing quote ends the item even without a delimiter after it, so "ab"cd gives two items.
    EXPECT_EQ(SplitDelimited(R"("ab"cd)", ','), (Items{"ab", "cd"}));
}

TEST(DelimitedText, ends_at_the_first_nul) {
    // The six bytes hold a NUL right after b, and nothing from the NUL on is read, so c is lost.
    EXPECT_EQ(SplitDelimited(QByteArray("a,b\0,c", 6), ','), (Items{"a", "b"}));
}

TEST(DelimitedText, reader_stops_after_the_words_it_needs) {
    TDelimitedReader Reader("GET   /v/clip.flv\tHTTP/1.1", ' ');
    QByteArray Word;
    ASSERT_TRUE(Reader.Next(&Word));
    EXPECT_EQ(Word, "GET");
    ASSERT_TRUE(Reader.Next(&Word));
    EXPECT_EQ(Word, "/v/clip.flv");
    ASSERT_TRUE(Reader.Next(&Word));
    // The third Next returns HTTP/1.1, which is not checked; the fourth finds nothing left.
    EXPECT_FALSE(Reader.Next(&Word));
}
} // namespace
