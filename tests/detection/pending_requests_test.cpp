#include "detection/pending_requests.h"

#include <gtest/gtest.h>

namespace {
constexpr uint32_t ServerA = 0xCB007105;
constexpr uint32_t ServerB = 0xCB007106;

TTcpRecord Record(const char* Path, int SrcPort, qsizetype Padding = 0) {
    return TTcpRecord{QByteArray("GET ") + Path + QByteArray(Padding, ' '), "198.51.100.2",
                      "203.0.113.5", SrcPort, 80};
}

QByteArray Taken(TPendingRequests& List, uint32_t Addr, int Port, qint64 Now = 0) {
    const auto Found = List.TakeOldest(Addr, Port, Now);
    return Found ? Found->Request : QByteArray("none");
}

TEST(PendingRequests, pairs_oldest_first_per_address_and_port) {
    TPendingRequests List;
    List.Append(Record("/1", 1000), ServerA, 0);
    List.Append(Record("/2", 1001), ServerA, 0);
    List.Append(Record("/3", 1000), ServerA, 0);
    List.Append(Record("/4", 1000), ServerB, 0);
    EXPECT_EQ(List.WalkExamined(ServerA, 1000), 1);
    EXPECT_EQ(List.WalkExamined(ServerB, 1000), 4);
    EXPECT_EQ(List.WalkExamined(ServerB, 9), 4) << "no match: every entry was examined";
    EXPECT_EQ(Taken(List, ServerA, 1000), "GET /1");
    EXPECT_EQ(Taken(List, ServerA, 1000), "GET /3");
    EXPECT_EQ(Taken(List, ServerA, 1000), "none");
    EXPECT_EQ(Taken(List, ServerB, 1000), "GET /4");
    EXPECT_EQ(Taken(List, ServerA, 1001), "GET /2");
    EXPECT_EQ(List.Count(), 0);
    EXPECT_EQ(List.StoredBytes(), 0);
}

TEST(PendingRequests, drops_the_oldest_beyond_the_count_limit) {
    TPendingRequests List({.MaxCount = 3});
    for (int I = 0; I < 5; ++I)
        List.Append(Record(I % 2 ? "/odd" : "/even", 1000 + I % 2), ServerA, I);
    EXPECT_EQ(List.Count(), 3);
    // Left: 2 (even), 3 (odd), 4 (even): the oldest even one left is the third appended.
    EXPECT_EQ(List.WalkExamined(ServerA, 1000), 1);
    EXPECT_EQ(Taken(List, ServerA, 1001, 5), "GET /odd");
    EXPECT_EQ(Taken(List, ServerA, 1000, 5), "GET /even");
    EXPECT_EQ(Taken(List, ServerA, 1000, 5), "GET /even");
    EXPECT_EQ(List.Count(), 0);
}

TEST(PendingRequests, drops_the_oldest_beyond_the_byte_limit_but_keeps_the_newest) {
    TPendingRequests List({.MaxBytes = 100});
    List.Append(Record("/a", 1, 40), ServerA, 0);
    List.Append(Record("/b", 2, 40), ServerA, 0);
    EXPECT_EQ(List.Count(), 2);
    List.Append(Record("/c", 3, 40), ServerA, 0);
    EXPECT_EQ(List.Count(), 2);
    EXPECT_EQ(Taken(List, ServerA, 1), "none");
    List.Append(Record("/huge", 4, 500), ServerA, 0);
    EXPECT_EQ(List.Count(), 1) << "a request larger than the limit is still kept alone";
    EXPECT_EQ(List.StoredBytes(), 509);
}

TEST(PendingRequests, ages_out_requests_whose_response_never_came) {
    TPendingRequests List({.MaxAgeMs = 1000});
    List.Append(Record("/old", 1000), ServerA, 0);
    List.Append(Record("/new", 1000), ServerA, 900);
    EXPECT_EQ(Taken(List, ServerA, 1000, 1001), "GET /new") << "the old one expired first";
    List.Append(Record("/later", 1000), ServerA, 5000);
    EXPECT_EQ(Taken(List, ServerA, 1000, 6000), "GET /later") << "exactly at the limit";
    List.Append(Record("/gone", 1000), ServerA, 7000);
    EXPECT_EQ(Taken(List, ServerA, 1000, 8001), "none");
    EXPECT_EQ(List.Count(), 0);
}

TEST(PendingRequests, many_waiting_requests_keep_pairing_right) {
    TPendingRequests List;
    for (int I = 0; I < 100000; ++I)
        List.Append(Record("/x", 1024 + I % 60000), ServerA + uint32_t(I / 60000), 0);
    EXPECT_EQ(List.Count(), 100000);
    List.Append(Record("/last", 7), ServerB, 0);
    EXPECT_EQ(List.Count(), 100000) << "the oldest made room";
    EXPECT_EQ(Taken(List, ServerB, 7), "GET /last");
    EXPECT_EQ(Taken(List, ServerA, 1024), "none") << "the very first one was dropped";
    EXPECT_EQ(Taken(List, ServerA, 1025), "GET /x");
}
} // namespace
