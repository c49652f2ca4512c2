/*
 * Runs the multipart downloader end to end against the local test server and, where installed, a
 * real web server, a proxy and a SOCKS relay, checking the byte ranges asked for, the output
 * file's SHA-256 and the outcome the engine reports. TDownloadRig, mixed into each fixture,
 * supplies the engine, its event record, the output path and Download, which starts a download and
 * returns its outcome. The server's request log gives the Range headers, the first of them the
 * probe that goes on as the first part. Fixtures skip themselves when a server program they need
 * is missing.
 */
#include "support/download_rig.h"
#include "support/netns_lab.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <gtest/gtest.h>

namespace {
class MultipartDownload : public testing::Test, public TDownloadRig {
protected:
    void SetUp() override {
        if (!Server.Running())
            GTEST_SKIP() << "needs python3 for the test server";
    }
    TFaultServer Server;
};

TEST_F(MultipartDownload, splits_1000_bytes_into_the_four_designed_ranges) {
    // Four parts of 1000 bytes: the first covers 0-250 but begins with the probe's fixed 0-262143
    // request, and the others are 251-501, 502-752 and 753-1000, each starting one past the
    // previous end, the last ending at the length itself.
    const TEngineOutcome End = Download(Server.Url(QStringLiteral("size=1000")), 4);
    ASSERT_TRUE(End.Ended);
    EXPECT_EQ(End.Code, 200);
    EXPECT_EQ(End.Reason, "OK");
    QStringList Ranges = TDownloadRig::Ranges(Server);
    ASSERT_EQ(Ranges.size(), 4);
    EXPECT_EQ(Ranges[0], "bytes=0-262143") << "the first request asks for the first bytes and goes "
                                              "on as the first part";
    // The three other parts run at once, so their order in the log varies; sorting makes the
    // comparison stable.
    Ranges = Ranges.mid(1);
    Ranges.sort();
    EXPECT_EQ(Ranges, (QStringList{"bytes=251-501", "bytes=502-752", "bytes=753-1000"}));
    EXPECT_EQ(Sha256OfFile(Out()), Sha256(FaultContent(0, 1000)));
    EXPECT_FALSE(Engine.FileStream) << "released at the end";
    EXPECT_EQ(Engine.TotalReceived, 1000);
    EXPECT_DOUBLE_EQ(Engine.Percent, 100);
    EXPECT_TRUE(Events.Displayed.contains("All done"));
    EXPECT_TRUE(Events.Displayed.contains("HeaderEnd ContentLength = 1000"));
}

TEST_F(MultipartDownload, ten_parts_end_with_the_length_in_the_last_range) {
    // With no count given there are ten parts of 100000 bytes, part i starting at i times 100001,
    // so the tenth starts at 900009 and ends at 1000000.
    ASSERT_EQ(Download(Server.Url(QStringLiteral("size=1000000"))).Code, 200);
    const QStringList Ranges = TDownloadRig::Ranges(Server);
    ASSERT_EQ(Ranges.size(), 10);
    EXPECT_TRUE(Ranges.contains("bytes=0-262143"));
    EXPECT_TRUE(Ranges.contains("bytes=100001-200001"));
    EXPECT_TRUE(Ranges.contains("bytes=900009-1000000"));
    EXPECT_EQ(Sha256OfFile(Out()), Sha256(FaultContent(0, 1000000)));
}

// However many parts are asked for: none below 64 KiB beyond the designed ten, and 256 at most.
TEST_F(MultipartDownload, the_parts_are_bounded_by_the_size_and_by_a_limit) {
    // Asking 100000 parts of 200000 bytes gives ten: 200000 / 65536 allows only 3 parts of 64 KiB,
    // below the floor of ten.
    ASSERT_EQ(Download(Server.Url(QStringLiteral("size=200000")), 100000).Code, 200);
    EXPECT_EQ(TDownloadRig::Ranges(Server).size(), 10);
    EXPECT_EQ(Sha256OfFile(Out()), Sha256(FaultContent(0, 200000)));
    TDownloadRig Big;
    ASSERT_EQ(Big.Download(Server.Url(QStringLiteral("size=20000000")), 100000, 60000).Code, 200);
    // The server's log still holds the first download's ten ranges, and Big adds 256: 20000000 /
    // 65536 is 305, cut to the bound of 256.
    EXPECT_EQ(TDownloadRig::Ranges(Server).size(), 10 + 256);
    EXPECT_EQ(Sha256OfFile(Big.Out()), Sha256(FaultContent(0, 20000000)));
}

TEST_F(MultipartDownload, part_count_must_be_two_or_more) {
    Engine.URL = Server.Url(QStringLiteral("size=10"));
    Engine.PartCount = 1;
    try {
        // Start refuses before any request reaches the server; the same engine then downloads
        // normally with two parts.
        Engine.Start();
        FAIL() << "no exception";
    } catch (const ERangeError& Error) {
        EXPECT_STREQ(Error.what(), "PartCount must be positive");
        EXPECT_STREQ(Error.ClassName(), "ERangeError");
    }
    EXPECT_TRUE(Server.Requests().isEmpty());
    EXPECT_EQ(Download(Server.Url(QStringLiteral("size=10")), 2).Code, 200);
}

TEST_F(MultipartDownload, ranges_beyond_a_tiny_resource_are_not_asked_for) {
    for (const int Size : {0, 1, 5, 90}) { // 0: "416 bytes */0" to the open range
        // A fresh rig and server for each size, so each log holds that download's ranges alone.
        TDownloadRig Rig;
        TFaultServer Fresh;
        const TEngineOutcome End = Rig.Download(Fresh.Url(QStringLiteral("size=%1").arg(Size)), 10);
        EXPECT_EQ(End.Code, 200) << Size;
        EXPECT_EQ(Sha256OfFile(Rig.Out()), Sha256(FaultContent(0, Size))) << Size;
        for (const QString& Range : TDownloadRig::Ranges(Fresh).mid(1)) {
            // mid(6) drops the "bytes=" prefix and section takes the digits before the dash, the
            // range's first byte.
            const qint64 First = Range.mid(6).section(u'-', 0, 0).toLongLong();
            EXPECT_LT(First, Size) << Range.toStdString();
        }
    }
}

TEST_F(MultipartDownload, a_failed_probe_reports_its_status_or_error) {
    // The probe's status and reason become the outcome; a connection failure gives its error code
    // with a plain reason.
    TEngineOutcome End = Download(Server.Url(QStringLiteral("size=10&status=404")));
    EXPECT_EQ(End.Code, 404);
    EXPECT_EQ(End.Reason, "Not Found");
    End = Download(QStringLiteral("http://127.0.0.1:%1/x").arg(FreePort()));
    EXPECT_EQ(End.Code, ccConnectionRefused);
    EXPECT_EQ(End.Reason, "connection refused") << "the failure in plain words";
    End = Download(Server.Url(QStringLiteral("size=10&loop=1")));
    EXPECT_EQ(End.Code, 302) << "a redirect loop ends, it does not hang";
}

TEST_F(MultipartDownload, a_resource_without_length_comes_over_one_connection) {
    // With no length there is nothing to split, so the probe's answer is kept as the whole
    // download.
    const TEngineOutcome End = Download(Server.Url(QStringLiteral("size=300000&nolength=1")));
    EXPECT_EQ(End.Code, 200);
    EXPECT_TRUE(Engine.SingleConnection());
    EXPECT_EQ(Server.Requests().size(), 1) << "the probe's own answer is the download";
    EXPECT_EQ(Sha256OfFile(Out()), Sha256(FaultContent(0, 300000)));
}

TEST_F(MultipartDownload, a_server_that_ignores_ranges_gives_a_complete_file) {
    // Range requests answered with whole bodies move the engine to one connection; the bound on
    // requests checks it does not start over without end.
    const TEngineOutcome End = Download(Server.Url(QStringLiteral("size=2000000&norange=1")));
    EXPECT_EQ(End.Code, 200);
    EXPECT_TRUE(Engine.SingleConnection());
    EXPECT_EQ(Sha256OfFile(Out()), Sha256(FaultContent(0, 2000000)));
    EXPECT_LE(Server.Requests().size(), 12) << "no endless restarts";
}

TEST_F(MultipartDownload, abort_ends_with_503) {
    // stall=-1 holds the parts so the engine is still Running when aborted; Ends counts end
    // events, and only one may come.
    Engine.URL = Server.Url(QStringLiteral("size=1000000&stall=-1"));
    Engine.FileStream = std::make_unique<TFileStream>(Out(), TFileStream::fmCreate);
    Engine.Start();
    ASSERT_TRUE(ServeUntil([&] { return Engine.State() == TEngineState::Running; }));
    Engine.Abort();
    const TEngineOutcome End = Events.Wait();
    EXPECT_EQ(End.Code, roAborted);
    EXPECT_EQ(End.Reason, "Transfert aborted");
    EXPECT_EQ(Events.Ends, 1);
}

TEST_F(MultipartDownload, a_write_failure_fails_the_download) {
    // /dev/full opens but fails every write with no space left, so the engine's write failure path
    // is taken and its reason names the file.
    if (!QFile::exists(QStringLiteral("/dev/full")))
        GTEST_SKIP() << "needs /dev/full";
    Engine.URL = Server.Url(QStringLiteral("size=500000"));
    Engine.FileStream =
        std::make_unique<TFileStream>(QStringLiteral("/dev/full"), TFileStream::fmOpenWrite);
    Engine.Start();
    const TEngineOutcome End = Events.Wait();
    EXPECT_EQ(End.Code, roWriteFailed);
    EXPECT_TRUE(End.Reason.contains("/dev/full"));
}

TEST_F(MultipartDownload, the_owner_may_release_the_engine_in_its_done_handler) {
    // The engine is created here and deleted from inside its own done handler; the ServeFor at the
    // end runs any events still queued for it after that delete.
    auto* Owned = new TMultipartHttpDownloader;
    bool Done = false;
    Owned->OnRequestDone = [&](QObject*, int, const QString&) {
        delete Owned;
        Done = true;
    };
    Owned->URL = Server.Url(QStringLiteral("size=100000"));
    Owned->FileStream = std::make_unique<TFileStream>(Out(), TFileStream::fmCreate);
    Owned->Start();
    QElapsedTimer Clock;
    Clock.start();
    while (!Done && Clock.elapsed() < 10000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    EXPECT_TRUE(Done);
    ServeFor(50);
}

// Real servers: nginx with a redirect, through tinyproxy and through a SOCKS 5 relay.
class RealServers : public testing::Test, public TDownloadRig {
protected:
    void SetUp() override {
        // 3 MiB and 7 bytes gives ten parts of 314573 bytes, so the first part runs past the
        // probe's first 262144 bytes.
        ASSERT_TRUE(
            WriteRandomFile(Root.filePath(QStringLiteral("clip.mp4")), 3 * 1024 * 1024 + 7));
        QFile::setPermissions(Root.path(), QFile::Permissions(0x7755));
        Nginx = std::make_unique<TLocalNginx>(Root.path());
        if (!Nginx->Running())
            GTEST_SKIP() << "needs nginx";
    }
    QByteArray Source() const { return Sha256OfFile(Root.filePath(QStringLiteral("clip.mp4"))); }
    QTemporaryDir Root;
    std::unique_ptr<TLocalNginx> Nginx;
};

TEST_F(RealServers, nginx_serves_ten_ranges_through_a_redirect) {
    const TEngineOutcome End = Download(Nginx->Url(QStringLiteral("/hop302/clip.mp4")));
    ASSERT_EQ(End.Code, 200) << End.Reason.toStdString();
    EXPECT_EQ(Sha256OfFile(Out()), Source());
    // The first part is longer than the first request's 256 KiB: it asks for the rest of its range
    // and nothing is sent twice.
    EXPECT_EQ(Nginx->AccessLog().count("HTTP/1.0 206 "), 11);
    // With parts of 3145735 / 10 = 314573 bytes, the first part is 0-314573, and what the probe's
    // 0-262143 leaves of it is 262144-314573; the eleven 206 answers are the probe, the nine other
    // parts and that rest.
    EXPECT_TRUE(Nginx->AccessLog().contains("range=bytes=262144-314573"))
        << Nginx->AccessLog().constData();
    EXPECT_EQ(Events.Displayed.filter(QStringLiteral("LocationChange = ")).size(), 10)
        << "the nine other parts and the first one's rest follow the redirect themselves";
}

TEST_F(RealServers, through_tinyproxy_with_the_whole_url_in_the_request) {
    TTinyproxy Proxy;
    if (!Proxy.Running())
        GTEST_SKIP() << "needs tinyproxy";
    // With the proxy fields set, each part's request carries the full URL, so the proxy's log
    // holds that line once per part, at least ten times.
    Engine.Proxy = QStringLiteral("127.0.0.1");
    Engine.ProxyPort = QString::number(Proxy.Port());
    ASSERT_EQ(Download(Nginx->Url(QStringLiteral("/clip.mp4"))).Code, 200);
    EXPECT_EQ(Sha256OfFile(Out()), Source());
    const QByteArray Line = "GET " + Nginx->Url(QStringLiteral("/clip.mp4")).toUtf8() + " HTTP/1.0";
    EXPECT_GE(Proxy.Log().count(Line), 10) << Proxy.Log().constData();
}

TEST_F(RealServers, through_a_socks5_relay) {
    TMicrosocks Relay;
    if (!Relay.Running())
        GTEST_SKIP() << "needs microsocks";
    Engine.SocksServer = QStringLiteral("127.0.0.1");
    Engine.SocksPort = QString::number(Relay.Port());
    // SocksLevel "5" selects SOCKS 5; the test passes when the file fetched through the relay
    // matches the source.
    Engine.SocksLevel = QStringLiteral("5");
    ASSERT_EQ(Download(Nginx->Url(QStringLiteral("/clip.mp4"))).Code, 200);
    EXPECT_EQ(Sha256OfFile(Out()), Source());
}
} // namespace
