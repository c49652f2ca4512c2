// The pieces of the engine that need no server: the layout of the parts, the take-over of a
// slow part's end, the check of a part's answer and the retry policy.
#include "downloads/part_answer.h"
#include "downloads/part_planner.h"
#include "downloads/request_codes.h"
#include "downloads/retry_policy.h"

#include <gtest/gtest.h>

namespace {
// Adds PartLength over the parts; together with the check that each start follows the previous end
// by one, equality with the length shows every byte is covered once.
qint64 Covered(const QList<TPartState>& Parts, qint64 Length) {
    qint64 Sum = 0;
    for (const TPartState& Part : Parts)
        Sum += PartLength(Part, Length);
    return Sum;
}

TEST(PartPlanner, the_layout_covers_every_byte_once_whatever_the_length) {
    // 1000 / 4 = 250: the first part ends at 250, each next starts one past the previous end and
    // ends 250 further on, and the last ends at 1000; for Covered to give 1000, PartLength must
    // count that last part as 1000 - 753 = 247 bytes after three of 251.
    const QList<TPartState> Four = LayOutParts(1000, 4);
    ASSERT_EQ(Four.size(), 4);
    EXPECT_EQ(Four[0].EndOffset, 250);
    EXPECT_EQ(Four[1].StartOffset, 251);
    EXPECT_EQ(Four[3].StartOffset, 753);
    EXPECT_EQ(Four[3].EndOffset, 1000) << "the last range names the length itself";
    // The lengths include ones smaller than the part counts, and one past 32 bits.
    for (const qint64 Length :
         {qint64(1), qint64(9), qint64(90), qint64(1000001), qint64(3) * 1024 * 1024 * 1024 + 7}) {
        for (const int Count : {2, 10, 256}) {
            const QList<TPartState> Parts = LayOutParts(Length, Count);
            EXPECT_EQ(Covered(Parts, Length), Length) << Length << " in " << Count;
            for (qsizetype I = 1; I < Parts.size(); ++I)
                EXPECT_EQ(Parts[I].StartOffset, Parts[I - 1].EndOffset + 1);
        }
    }
    // 200000 / 65536 gives 3, raised to the floor of ten; 20000000 / 65536 gives 305, cut to 256;
    // a request for 40 stands when the size allows it, while 2000000 / 65536 = 30 holds a request
    // for 40 to 30.
    EXPECT_EQ(PartsFor(200000, 100000, 256, 64 * 1024), 10) << "ten whatever the size";
    EXPECT_EQ(PartsFor(20000000, 100000, 256, 64 * 1024), 256) << "never more than the bound";
    EXPECT_EQ(PartsFor(20000000, 40, 256, 64 * 1024), 40);
    EXPECT_EQ(PartsFor(2000000, 40, 256, 64 * 1024), 30) << "none below 64 KiB beyond ten";
}

TEST(PartPlanner, a_free_connection_takes_the_end_of_an_idle_or_slow_part_only) {
    // Going by the notes, the third value acts as a rate: 4000000 bytes at 100000 per second is 40
    // s, at 4e6 one second and at 16e6 a quarter second. Half is taken down to one second to go,
    // but not below that, nor when the fourth value's 200 ms wait outweighs it, and a rest of
    // 500000 is taken whole or not at all.
    const TTakeOverRule Rule;
    EXPECT_EQ(TakeOverShare({500000, 150, 1e6}, Rule), 500000) << "idle: all of a small rest";
    EXPECT_EQ(TakeOverShare({4000000, 150, 1e6}, Rule), 2000000) << "idle: half of a large one";
    EXPECT_EQ(TakeOverShare({4000000, 10, 100000}, Rule), 2000000) << "40 s to go: half";
    EXPECT_EQ(TakeOverShare({4000000, 10, 4e6}, Rule), 2000000) << "a second to go: half";
    EXPECT_EQ(TakeOverShare({4000000, 10, 16e6}, Rule), 0) << "a quarter second: left alone";
    EXPECT_EQ(TakeOverShare({4000000, 10, 4e6, 200}, Rule), 0)
        << "a second to go where a new request waits 200 ms for its answer: not worth it";
    EXPECT_EQ(TakeOverShare({500000, 10, 1000}, Rule), 0) << "a small rest is not halved";
    EXPECT_EQ(TakeOverShare({0, 1000, 0}, Rule), 0) << "nothing left";
}

TEST(PartPlanner, finished_neighbours_of_one_url_are_written_as_one_part) {
    // The two finished "a" parts from 0 merge into 0-199 with 200 bytes; the unfinished 200-299
    // breaks the chain, so 300-399 stays alone; the two "b" parts merge into 400-1000 with 100 +
    // 500 = 600 bytes.
    const QList<TPartState> Parts{{0, 99, 100, "a"},    {100, 199, 100, "a"},
                                  {200, 299, 50, "a"},  {300, 399, 100, "a"},
                                  {400, 499, 100, "b"}, {500, 1000, 500, "b"}};
    const QList<TPartState> Merged = MergeFinishedNeighbours(Parts, 1000);
    ASSERT_EQ(Merged.size(), 4);
    EXPECT_EQ(Merged[0].EndOffset, 199);
    EXPECT_EQ(Merged[0].DataCount, 200);
    EXPECT_EQ(Merged[1].DataCount, 50) << "an unfinished part stays as it is";
    EXPECT_EQ(Merged[2].URL, "a") << "another URL is not merged";
    EXPECT_EQ(Merged[3].StartOffset, 400);
    EXPECT_EQ(Merged[3].DataCount, 600);
    EXPECT_EQ(Covered(Merged, 1000), Covered(Parts, 1000));
}

// A First below zero means no Content-Range, and the content length is then the total; with a
// range it is the inclusive span, so 1000-1999 gives 1000.
TPartAnswer Answer(int Status, qint64 First = -1, qint64 Last = -1, qint64 Total = -1,
                   const QByteArray& ETag = "\"v1\"") {
    TPartAnswer A;
    A.Status = Status;
    A.Range = {First >= 0, First, Last, Total};
    A.ContentLength = First >= 0 ? Last - First + 1 : Total;
    A.ETag = ETag;
    return A;
}

TEST(PartAnswer, only_the_bytes_asked_for_are_written) {
    // Asked for 1000-1999 of a 10000-byte resource tagged "v1": a 206 is taken if it starts at
    // 1000 and ends at or before 1999; a changed total or tag means starting again; a 200 of the
    // same length and tag moves the download to one connection.
    TPartRequest Part{1000, 1999, 10000, "\"v1\"", {}, false};
    EXPECT_EQ(CheckPartAnswer(Part, Answer(206, 1000, 1999, 10000)), pvAccept);
    EXPECT_EQ(CheckPartAnswer(Part, Answer(206, 1000, 1499, 10000)), pvAccept) << "shorter";
    EXPECT_EQ(CheckPartAnswer(Part, Answer(206, 1007, 1999, 10000)), pvRefuse) << "elsewhere";
    EXPECT_EQ(CheckPartAnswer(Part, Answer(206, 1000, 2999, 10000)), pvRefuse) << "beyond";
    EXPECT_EQ(CheckPartAnswer(Part, Answer(206, 1000, 1999, 12000)), pvStartAgain)
        << "another length";
    EXPECT_EQ(CheckPartAnswer(Part, Answer(200, -1, -1, 10000)), pvOneConnection)
        << "the same resource without ranges";
    EXPECT_EQ(CheckPartAnswer(Part, Answer(200, -1, -1, 10000, "\"v2\"")), pvStartAgain)
        << "another version";
    EXPECT_EQ(CheckPartAnswer(Part, Answer(200, -1, -1, 9000)), pvStartAgain);
    for (const int Status : {404, 500, 503, 416, 304})
        EXPECT_EQ(CheckPartAnswer(Part, Answer(Status)), pvRefuse) << Status;
    // With the last field true and the request open from 5000, a 206 must start at 5000, and a 200
    // is taken whole, from byte zero.
    const TPartRequest Single{5000, -1, -1, {}, {}, true};
    EXPECT_EQ(CheckPartAnswer(Single, Answer(206, 5000, 9999, 10000)), pvAccept);
    EXPECT_EQ(CheckPartAnswer(Single, Answer(206, 0, 9999, 10000)), pvRefuse);
    EXPECT_EQ(CheckPartAnswer(Single, Answer(200)), pvAcceptWhole) << "from the first byte again";
}

TEST(RetryPolicy,
     passing_failures_and_refusals_after_a_good_answer_are_tried_a_bounded_number_of_times) {
    // The third argument counts against a limit, five for passing failures and three for a part's
    // 404 after a good answer. Delays double from 1000 ms, 1000 x 2^4 = 16000 at four, up to
    // 30000; a Retry-After of 7 s is used as 7000 ms and one of 100000 s is held to 120000 ms.
    const TRetryPolicy Policy;
    EXPECT_TRUE(Policy.TryAgain(ccConnectionReset, 0, 4, false));
    EXPECT_FALSE(Policy.TryAgain(ccConnectionReset, 0, 5, false)) << "five in a row at most";
    EXPECT_FALSE(Policy.TryAgain(ccHostNotFound, 0, 0, true)) << "a name that does not resolve";
    EXPECT_TRUE(Policy.TryAgain(ccCompleted, 503, 0, false));
    EXPECT_FALSE(Policy.TryAgain(ccCompleted, 404, 0, false)) << "the first answer's 404 lasts";
    EXPECT_TRUE(Policy.TryAgain(ccCompleted, 404, 2, true)) << "a part's 404 after a good answer";
    EXPECT_FALSE(Policy.TryAgain(ccCompleted, 404, 3, true)) << "three times, not more";
    EXPECT_EQ(Policy.DelayMs(0, -1), 1000);
    EXPECT_EQ(Policy.DelayMs(4, -1), 16000);
    EXPECT_EQ(Policy.DelayMs(40, -1), 30000) << "the backoff has a ceiling";
    EXPECT_EQ(Policy.DelayMs(0, 7), 7000) << "Retry-After";
    EXPECT_EQ(Policy.DelayMs(0, 100000), 120000) << "within bounds";
}
} // namespace
