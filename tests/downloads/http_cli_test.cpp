/*
 * Drives the asynchronous HTTP client against a local test server, whose query string shapes each
 * answer, and checks both the request on the wire and what the client reports. The fixture wires
 * the client's four handlers to append to an ordered Events list and a Body buffer. Each test
 * starts GetASync, pumps the Qt event loop through WaitDone until a done event arrives, then
 * compares the client's status fields with what the server recorded. Requests are read back by
 * index from the server's log as JSON objects holding a request line and lower-cased header names.
 */
#include "downloads/http_cli.h"
#include "support/engine_run.h"
#include "support/http_servers.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace {
// A client and a record of its events in order.
class HttpClient : public testing::Test {
protected:
    void SetUp() override {
        if (!Server.Running())
            GTEST_SKIP() << "needs python3 for the test server";
        // The object name is what the busy exception's message quotes, as
        // a_second_request_while_busy_is_refused checks.
        Client.setObjectName(QStringLiteral("Cli"));
        Client.OnHeaderEnd = [this](THttpCli* C) {
            Events.append("header " + QString::number(C->StatusCode()));
        };
        // Consecutive chunks fold into a single "data" event, so the event count does not depend
        // on how the body is split into reads.
        Client.OnDocData = [this](THttpCli*, const char* Data, qint64 Length) {
            Body.append(Data, Length);
            if (Events.isEmpty() || Events.last() != "data")
                Events.append(QStringLiteral("data"));
        };
        Client.OnLocationChange = [this](THttpCli* C) {
            Events.append("location " + C->Location());
            // The comma operator keeps both assignments under the if; a range set here goes into
            // the request sent to the new location.
            if (RangeOnRedirect)
                C->ContentRangeBegin = QStringLiteral("10"),
                C->ContentRangeEnd = QStringLiteral("19");
        };
        // DoneCount is the counter WaitDone watches for a new end.
        Client.OnRequestDone = [this](THttpCli*, int Err) {
            Events.append("done " + QString::number(Err));
            ++DoneCount;
        };
    }
    // Pumps the event loop in slices of up to 5 ms until DoneCount passes its value on entry or Ms
    // elapses, and returns true only if a new done event arrived, so each call waits for exactly
    // one request's end.
    bool WaitDone(int Ms = 10000) {
        QElapsedTimer Clock;
        Clock.start();
        const int Before = DoneCount;
        while (DoneCount == Before && Clock.elapsed() < Ms)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        return DoneCount > Before;
    }
    QJsonObject Request(int I) const { return Server.Requests().value(I); }

    TFaultServer Server;
    THttpCli Client;
    QStringList Events;
    QByteArray Body;
    int DoneCount = 0;
    bool RangeOnRedirect = false;
};

TEST_F(HttpClient, sends_an_http_1_0_request_and_forgets_the_range_after_it) {
    Client.URL = Server.Url(QStringLiteral("size=1000"));
    Client.ContentRangeBegin = QStringLiteral("0");
    Client.ContentRangeEnd = QStringLiteral("99");
    Client.IfRange = "\"v0\"";
    Client.GetASync();
    EXPECT_TRUE(Events.isEmpty()) << "no event from inside GetASync";
    ASSERT_TRUE(WaitDone());
    // A range of 0-99 on a 1000-byte resource: status 206, 100 bytes, and a Content-Range whose
    // total is 1000.
    EXPECT_EQ(Body, FaultContent(0, 100));
    EXPECT_EQ(Client.StatusCode(), 206);
    EXPECT_EQ(Client.ContentLength(), 100);
    EXPECT_EQ(Client.ContentRange().First, 0);
    EXPECT_EQ(Client.ContentRange().Total, 1000);
    EXPECT_EQ(Client.AcceptRanges(), "bytes");
    const QJsonObject First = Request(0);
    EXPECT_EQ(First["line"].toString(), "GET /res?size=1000 HTTP/1.0");
    const QJsonObject Headers = First["headers"].toObject();
    EXPECT_EQ(Headers["accept"].toString(),
              "image/gif, image/x-xbitmap, image/jpeg, image/pjpeg, */*");
    EXPECT_EQ(Headers["user-agent"].toString(), "Mozilla/4.0 (compatible; ICS)");
    EXPECT_EQ(Headers["host"].toString(), QStringLiteral("127.0.0.1:%1").arg(Server.Port()));
    EXPECT_EQ(Headers["range"].toString(), "bytes=0-99");
    EXPECT_EQ(Headers["if-range"].toString(), "\"v0\"");
    // The range fields are cleared once the request ends, so the second request below, sent
    // without setting them again, asks for the whole resource.
    EXPECT_TRUE(Client.ContentRangeBegin.isEmpty());

    // Body accumulates over every request, so it is emptied before the second one.
    Body.clear();
    Client.GetASync();
    ASSERT_TRUE(WaitDone());
    EXPECT_FALSE(Request(1)["headers"].toObject().contains("range"));
    EXPECT_EQ(Client.StatusCode(), 200);
    EXPECT_EQ(Body, FaultContent(0, 1000));
    EXPECT_EQ(DoneCount, 2);
}

TEST_F(HttpClient, sends_basic_credentials) {
    Client.URL = Server.Url(QStringLiteral("size=10"));
    Client.ServerAuth = httpAuthBasic;
    Client.Username = QStringLiteral("user");
    Client.Password = QStringLiteral("pass");
    Client.GetASync();
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(Request(0)["headers"].toObject()["authorization"].toString(), "Basic dXNlcjpwYXNz");
}

// The browser's Referer and User-Agent go with every request; its cookies only to the reported
// URL's own host, here through one redirect on that host and one to another name of the server.
TEST_F(HttpClient, sends_the_browsers_session_and_keeps_its_cookies_on_their_host) {
    // redirect=2 gives three requests on the server's own host name, and redirect=1 with
    // redirecthost gives two more, the last under another name; that makes the five requests
    // checked below, only the fifth without cookies.
    Client.URL = Server.Url(QStringLiteral("size=10&redirect=2&cookie=id"));
    Client.Session = {QStringLiteral("https://media.example/watch"), QStringLiteral("Browser/1.0"),
                      QStringLiteral("id=s3cr3t; lang=en")};
    Client.GetASync();
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(Client.StatusCode(), 200);
    Client.URL = Server.Url(QStringLiteral("size=10&redirect=1&redirecthost=localhost"));
    Client.GetASync();
    ASSERT_TRUE(WaitDone());
    ASSERT_EQ(Server.Requests().size(), 5);
    for (int I = 0; I < 5; ++I) {
        const QJsonObject Headers = Request(I)["headers"].toObject();
        EXPECT_EQ(Headers["referer"].toString(), "https://media.example/watch") << I;
        EXPECT_EQ(Headers["user-agent"].toString(), "Browser/1.0") << I;
        EXPECT_EQ(Headers["cookie"].toString(), I < 4 ? "id=s3cr3t; lang=en" : "") << I;
    }
}

TEST_F(HttpClient, asks_a_proxy_for_the_whole_url) {
    Client.URL = QStringLiteral("http://media.example:8080/res?size=50");
    // The proxy is the test server itself, so its log shows the request line sent to a proxy: the
    // absolute URL rather than a path.
    Client.Proxy = QStringLiteral("127.0.0.1");
    Client.ProxyPort = QString::number(Server.Port());
    Client.GetASync();
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(Request(0)["line"].toString(), "GET http://media.example:8080/res?size=50 HTTP/1.0");
    EXPECT_EQ(Body, FaultContent(0, 50));
}

TEST_F(HttpClient, follows_redirects_itself_and_lets_the_handler_set_the_range) {
    // The location handler sets range 10-19 on each redirect, so the final request asks for bytes
    // 10-19 and Body holds those ten bytes only.
    RangeOnRedirect = true;
    Client.URL = Server.Url(QStringLiteral("size=500&redirect=2"));
    Client.GetASync();
    ASSERT_TRUE(WaitDone());
    // Two redirects give a header and a location event each before the final 206; their own bodies
    // raise no data event.
    ASSERT_EQ(Events.size(), 7) << Events.join(" | ").toStdString();
    EXPECT_EQ(Events[0], "header 302");
    EXPECT_TRUE(Events[1].startsWith("location http://127.0.0.1:"));
    EXPECT_EQ(Events[2], "header 302");
    EXPECT_TRUE(Events[3].startsWith("location "));
    EXPECT_EQ(Events[4], "header 206");
    EXPECT_EQ(Events[5], "data");
    EXPECT_EQ(Events[6], "done 0");
    EXPECT_EQ(Body, FaultContent(10, 10)) << "no byte of the redirects' own bodies";
    // Request 2 is the third request, the one sent after both redirects.
    EXPECT_EQ(Request(2)["headers"].toObject()["range"].toString(), "bytes=10-19");
}

TEST_F(HttpClient, stops_after_five_redirects_with_the_redirect_status) {
    // loop=1 redirects without end; the client sends the first request plus five redirects, six in
    // all, then ends with the last 302 as its status, no error code and an empty body.
    Client.URL = Server.Url(QStringLiteral("size=500&loop=1"));
    Client.GetASync();
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(Client.StatusCode(), 302);
    EXPECT_EQ(Client.RequestErrorCode(), 0);
    EXPECT_EQ(Server.Requests().size(), 6);
    EXPECT_TRUE(Body.isEmpty());
    EXPECT_EQ(Events.count(QStringLiteral("done 0")), 1);
}

TEST_F(HttpClient, abort_of_a_busy_request_reports_later) {
    // stall=-1 keeps the connection open after the headers, so the request is still busy when
    // Abort is called.
    Client.URL = Server.Url(QStringLiteral("size=500&stall=-1"));
    Client.GetASync();
    QElapsedTimer Clock;
    Clock.start();
    while (!Events.contains("header 200") && Clock.elapsed() < 5000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    ASSERT_TRUE(Client.Busy());
    Client.Abort();
    EXPECT_EQ(DoneCount, 0) << "the done event comes from the event loop";
    ASSERT_TRUE(WaitDone());
    // An aborted request reports status 404 with error code 3, the same status the connection
    // failures below carry.
    EXPECT_EQ(Client.StatusCode(), 404);
    EXPECT_EQ(Client.ReasonPhrase(), "Connection aborted on request");
    EXPECT_EQ(Client.RequestErrorCode(), 3);
    // The extra serving time would deliver a second done event if one were queued; the count stays
    // at one.
    ServeFor(100);
    EXPECT_EQ(DoneCount, 1);
}

// Done exactly once per request: an idle client has no request to end, and says nothing (a done
// event from inside Abort would re-enter whoever walks its clients).
TEST_F(HttpClient, abort_of_an_idle_client_raises_nothing) {
    Client.Abort();
    // The event loop runs so that a deferred done event would show up in the count.
    ServeFor(50);
    EXPECT_EQ(DoneCount, 0);
}

TEST_F(HttpClient, a_second_request_while_busy_is_refused) {
    // stall=1 keeps the first request running while the second GetASync is tried.
    Client.URL = Server.Url(QStringLiteral("size=500&stall=1"));
    Client.GetASync();
    try {
        Client.GetASync();
        FAIL() << "no exception";
    } catch (const EHttpException& Error) {
        EXPECT_STREQ(Error.what(), "HTTP component Cli is busy");
    }
    // Lets the first request end before the fixture is torn down.
    ASSERT_TRUE(WaitDone());
}

TEST_F(HttpClient, connection_failures_are_numbered_with_status_404) {
    // Nothing listens on FreePort, so the connection is refused.
    Client.URL = QStringLiteral("http://127.0.0.1:%1/x").arg(FreePort());
    Client.GetASync();
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(Client.RequestErrorCode(), ccConnectionRefused);
    EXPECT_EQ(Client.StatusCode(), 404);
    EXPECT_FALSE(Client.ReasonPhrase().isEmpty());

    Client.URL = Server.Url(QStringLiteral("size=100000&drop=1000&how=rst"));
    Client.GetASync();
    ASSERT_TRUE(WaitDone());
    // This answer ends in a reset connection, numbered ccConnectionReset and still given status
    // 404.
    EXPECT_EQ(Client.RequestErrorCode(), ccConnectionReset);
    EXPECT_EQ(Client.StatusCode(), 404);
}

TEST_F(HttpClient, an_error_page_is_a_completed_exchange) {
    // A 404 page is served as a real response: no error code, and the status and reason come from
    // the server.
    Client.URL = Server.Url(QStringLiteral("size=10&status=404"));
    Client.GetASync();
    ASSERT_TRUE(WaitDone());
    EXPECT_EQ(Client.RequestErrorCode(), 0);
    EXPECT_EQ(Client.StatusCode(), 404);
    EXPECT_EQ(Client.ReasonPhrase(), "Not Found");
}
} // namespace
