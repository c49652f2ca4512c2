// Whatever the server does wrong, the file is either complete and byte-exact with code 200, or
// the download says it failed.
#include "support/download_rig.h"

#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>

namespace {
struct TFault {
    const char* Query;
    const char* Why;
    bool Retries = true; // a part tries again, hands its tail over, or one connection takes over
};

class ServerFaults : public testing::TestWithParam<TFault>, public TDownloadRig {};

TEST_P(ServerFaults, the_file_is_complete_and_byte_exact) {
    TFaultServer Server;
    if (!Server.Running())
        GTEST_SKIP() << "needs python3 for the test server";
    Engine.StallTimeoutSec = 1;
    const QString Query = QStringLiteral("size=700001&") + QLatin1String(GetParam().Query);
    const TEngineOutcome End = Download(Server.Url(Query), 10, 60000);
    ASSERT_TRUE(End.Ended) << GetParam().Why;
    EXPECT_EQ(End.Code, 200) << GetParam().Why << ": " << End.Reason.toStdString();
    EXPECT_EQ(Sha256OfFile(Out()), Sha256(FaultContent(0, 700001))) << GetParam().Why;
    if (GetParam().Retries) {
        EXPECT_GT(Events.Displayed.filter(QStringLiteral("Restarting")).size() +
                      Events.Displayed.filter(QStringLiteral("Trying again")).size() +
                      Events.Displayed.filter(QStringLiteral("Single connection")).size() +
                      Events.Displayed.filter(QStringLiteral("Splitting")).size(),
                  0)
            << "the fault was met";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Faults, ServerFaults,
    testing::Values(TFault{"drop=5000&how=fin&after=1&times=4", "connection closed mid-body"},
                    TFault{"drop=5000&how=rst&after=1&times=4", "connection reset mid-body"},
                    TFault{"resetaccept=1&after=1&times=3", "reset right after accept"},
                    TFault{"status=500&after=1&times=3", "500 with a long body"},
                    TFault{"status=503&after=1&times=3", "503 with a long body"},
                    TFault{"resetaccept=1&times=1", "reset at accept of the first request"},
                    TFault{"status=500&times=1", "500 to the first request"},
                    TFault{"status=429&after=2&times=2", "429 to two parts"},
                    TFault{"shift=7&after=1&times=3", "206 at the wrong offset"},
                    TFault{"extra=5000&after=1&times=3", "206 with more than asked", false},
                    TFault{"stall=30&after=1&times=2", "a stalled part"},
                    TFault{"norange=1&after=1", "ranges ignored after the probe"},
                    TFault{"status=404&after=1&times=9", "every part's first range refused"},
                    TFault{"status=403&after=3&times=1", "one part's first range refused"},
                    TFault{"redirect=3", "every request redirected three times", false}));

// The first answer's refusal will not change by asking again: it ends the download at once.
TEST(Refusals, a_lasting_answer_to_the_first_request_ends_the_download_at_once) {
    TFaultServer Server;
    if (!Server.Running())
        GTEST_SKIP() << "needs python3 for the test server";
    for (const char* Query : {"status=404", "status=403", "status=410"}) {
        TDownloadRig Rig;
        const TEngineOutcome End = Rig.Download(Server.Url(QStringLiteral("size=300000&") + Query));
        ASSERT_TRUE(End.Ended) << Query;
        EXPECT_EQ(End.Code, QByteArray(Query).mid(7, 3).toInt()) << Query;
        EXPECT_FALSE(End.Reason.isEmpty()) << Query;
        EXPECT_EQ(Rig.Events.Ends, 1) << Query;
        EXPECT_FALSE(QFile::exists(Rig.StateFile())) << Query << ": nothing was written";
    }
    EXPECT_EQ(Server.Requests().size(), 3) << "no tries again";
}

// A part cut at 90 % whose tries again meet a refusal that lasts: the download ends with the
// server's answer once its tries are spent, once, with a state file that vouches only for what
// is written; when the server is well again, the same state resumes byte-exact.
TEST(Refusals, a_late_lasting_refusal_leaves_a_state_file_that_resumes) {
    TFaultServer Server;
    if (!Server.Running())
        GTEST_SKIP() << "needs python3 for the test server";
    TDownloadRig Rig;
    Rig.Engine.TakeOver.StealIdleMs = 1 << 30; // no free connection takes the cut part over
    Rig.Engine.TakeOver.SlowPartSec = 1e9;
    // The first request (the first part) is cut at 90 000 of its 100 001 bytes; its next three
    // tries are refused.
    const QString Url =
        Server.Url(QStringLiteral("size=1000000&drop=90000&droptimes=1&status=404&statusrange=0"
                                  "&statusafter=1&statustimes=3"));
    const TEngineOutcome End = Rig.Download(Url);
    ASSERT_TRUE(End.Ended);
    EXPECT_EQ(End.Code, 404);
    ServeFor(100);
    EXPECT_EQ(Rig.Events.Ends, 1) << "one end, however many parts were stopped";
    ASSERT_TRUE(QFile::exists(Rig.StateFile())) << "the file says it is unfinished";
    const TDownloadState State = LoadDownloadState(Rig.StateFile());
    ASSERT_FALSE(State.Parts.isEmpty());
    EXPECT_EQ(State.Parts[0].StartOffset, 0);
    EXPECT_EQ(State.Parts[0].DataCount, 0) << "the cut part starts again from its first byte";

    TMultipartHttpDownloader Again;
    TEngineRun Run(Again);
    Again.SetStateFileName(Rig.StateFile());
    Again.FileStream = std::make_unique<TFileStream>(Rig.Out(), TFileStream::fmOpenWrite);
    Again.Resume();
    ASSERT_EQ(Run.Wait().Code, roDone);
    EXPECT_EQ(Sha256OfFile(Rig.Out()), Sha256(FaultContent(0, 1000000)));
}

TEST(Refusals, a_passing_failure_is_tried_a_bounded_number_of_times_as_the_server_asks) {
    TFaultServer Server;
    if (!Server.Running())
        GTEST_SKIP() << "needs python3 for the test server";
    TDownloadRig Rig;
    Rig.Engine.Retries.MaxTries = 3;
    TEngineOutcome End = Rig.Download(Server.Url(QStringLiteral("size=300000&status=503")));
    EXPECT_EQ(End.Code, 503);
    EXPECT_EQ(End.Reason, "Service Unavailable");
    EXPECT_EQ(Server.Requests().size(), 4) << "the first request and three more";

    TDownloadRig Patient;
    QElapsedTimer Clock;
    Clock.start();
    End = Patient.Download(
        Server.Url(QStringLiteral("size=300000&status=503&times=1&retryafter=2"), "later"));
    EXPECT_EQ(End.Code, roDone);
    EXPECT_GE(Clock.elapsed(), 2000) << "Retry-After: 2 was honoured";
    EXPECT_EQ(Sha256OfFile(Patient.Out()), Sha256(FaultContent(0, 300000)));

    TDownloadRig Refused;
    Refused.Engine.Retries.MaxTries = 2;
    End = Refused.Download(QStringLiteral("http://127.0.0.1:%1/x").arg(FreePort()));
    EXPECT_EQ(End.Code, ccConnectionRefused);
    EXPECT_EQ(End.Reason, "connection refused");
}

TEST(WorkSharing, a_free_connection_takes_over_a_stalled_tail) {
    TFaultServer Server;
    if (!Server.Running())
        GTEST_SKIP() << "needs python3 for the test server";
    TDownloadRig Rig;
    QElapsedTimer Clock;
    Clock.start();
    // The ninth request (a part) sends its header, then nothing for 20 s.
    const TEngineOutcome End =
        Rig.Download(Server.Url(QStringLiteral("size=300000&stall=20&after=8&times=1")));
    EXPECT_EQ(End.Code, 200);
    EXPECT_LT(Clock.elapsed(), 10000) << "the stalled part did not hold the download up";
    EXPECT_EQ(Sha256OfFile(Rig.Out()), Sha256(FaultContent(0, 300000)));
    EXPECT_GT(Rig.Events.Displayed.filter(QStringLiteral("Splitting")).size(), 0);
}

TEST(ResourceChanges, a_change_during_the_download_starts_it_again) {
    TFaultServer Server;
    if (!Server.Running())
        GTEST_SKIP() << "needs python3 for the test server";
    TDownloadRig Rig;
    const TEngineOutcome End = Rig.Download(Server.Url(QStringLiteral("size=500000&changeat=6")));
    EXPECT_EQ(End.Code, 200);
    EXPECT_EQ(Sha256OfFile(Rig.Out()), Sha256(FaultContent(0, 500000, 1)))
        << "only the new version, not a mix";
    EXPECT_GT(Rig.Events.Displayed.filter(QStringLiteral("changed")).size(), 0);
}

TEST(ResourceChanges, a_resource_that_keeps_changing_fails_cleanly) {
    TFaultServer Server;
    if (!Server.Running())
        GTEST_SKIP() << "needs python3 for the test server";
    TDownloadRig Rig;
    const TEngineOutcome End = Rig.Download(Server.Url(QStringLiteral("size=500000&change=3")));
    ASSERT_TRUE(End.Ended);
    EXPECT_EQ(End.Code, roResourceChanged);
    EXPECT_FALSE(Rig.Engine.FileStream);
}

} // namespace
