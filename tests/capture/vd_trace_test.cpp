/*
 * Tests the trace channel with TTraceListener. Each TraceMsg or TraceFmt call should arrive as one
 * line that starts with the calling thread's number, written as eight upper-case hex digits and a
 * blank, and then holds the text. Prefix builds that expected start so whole lines can be
 * compared. The last test checks that lines from several threads each carry their own number.
 */
#include "capture/vd_trace.h"
#include "support/trace_listener.h"

#include <gtest/gtest.h>
#include <thread>

namespace {
// For example, thread 0x1a2b gives "00001A2B ", which is nine bytes; that is why other tests
// compare lines from mid(9).
QByteArray Prefix(uint32_t Thread) {
    return QByteArray::number(Thread, 16).toUpper().rightJustified(8, '0') + ' ';
}

TEST(Trace, one_datagram_per_line_with_the_thread_number) {
    TTraceListener Listener;
    ASSERT_TRUE(GlobalTrace().Enabled());
    TraceMsg(QStringLiteral("x"));
    const QList<QByteArray> Got = Listener.Receive(500, 1);
    ASSERT_EQ(Got.size(), 1);
    EXPECT_EQ(Got[0], Prefix(CurrentThreadNumber()) + "x");
    EXPECT_EQ(Got[0].size(), 10) << "eight digits, a blank, the message, no terminator";
}

TEST(Trace, formats_texts_and_numbers_in_order) {
    TTraceListener Listener;
    // %s takes the next QString and %d the next qint64, in order. The non-ASCII text is expected
    // in the local 8-bit encoding.
    TraceFmt("[Snoop] a %s b %d c %s", {QStringLiteral("one"), qint64(-42), QStringLiteral("é")});
    const QList<QByteArray> Got = Listener.Receive(500, 1);
    ASSERT_EQ(Got.size(), 1);
    EXPECT_EQ(Got[0].mid(9),
              QByteArray("[Snoop] a one b -42 c ") + QStringLiteral("é").toLocal8Bit());
}

TEST(Trace, every_thread_sends_its_own_lines) {
    TTraceListener Listener;
    QList<uint32_t> Numbers(4);
    std::vector<std::thread> Threads;
    for (int I = 0; I < 4; ++I)
        Threads.emplace_back([I, &Numbers] {
            // Each thread records its own number so that the count below can match lines to
            // threads.
            Numbers[I] = CurrentThreadNumber();
            for (int J = 0; J < 25; ++J)
                TraceFmt("t%d", {qint64(I)});
        });
    for (auto& T : Threads)
        T.join();
    // The 100 lines may arrive in any order, so they are counted per prefix instead of being
    // compared by position.
    const QList<QByteArray> Got = Listener.Receive(1000, 100);
    ASSERT_EQ(Got.size(), 100);
    for (int I = 0; I < 4; ++I)
        EXPECT_EQ(Got.count(Prefix(Numbers[I]) + "t" + QByteArray::number(I)), 25);
}
} // namespace
