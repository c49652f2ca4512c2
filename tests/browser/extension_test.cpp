// Corvela's browser extension in Debian's Chromium (headless, in a profile of the test's own),
// with the native-messaging host installed by corvela-cli browser-setup and the tray program
// running on a virtual desktop: an HTTPS page (nginx with a certificate from a test CA) plays a
// video that its server gives only with the page's session cookie; pages built on hls.js and
// dash.js play streams.
#include "app/browser_report.h"
#include "support/child_process.h"
#include "support/corvela_run.h"
#include "support/http_servers.h"
#include "support/native_host_run.h"
#include "support/netns_lab.h"
#include "support/stream_files.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSettings>
#include <QUuid>
#include <QtEndian>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {
const QString Cli = QStringLiteral(CORVELA_BIN_DIR "/corvela-cli");
const QString Extension = QStringLiteral(CORVELA_BUILD_DIR "/browser-extension");
const QString Shots = QStringLiteral(CORVELA_SCREENSHOT_DIR);
constexpr qint64 ClipBytes = 3000000;

// Runs a program to its end with Env; its exit status, -1 when it did not end in time.
int Exec(const QString& Name, const QStringList& Arguments, const QProcessEnvironment& Env,
         QByteArray* Output = nullptr) {
    QProcess Process;
    DiesWithTest(Process);
    Process.setProcessEnvironment(Env);
    Process.setProcessChannelMode(QProcess::MergedChannels);
    Process.start(Name, Arguments);
    if (!Process.waitForFinished(60000)) {
        Process.kill();
        Process.waitForFinished();
        return -1;
    }
    if (Output)
        *Output = Process.readAll();
    return Process.exitStatus() == QProcess::NormalExit ? Process.exitCode() : -1;
}

// nginx on 127.0.0.1 over TLS, with a certificate for that address signed by a test CA of its
// own (ca.pem). page.html sets the session cookie and plays /media/clip.mp4; /media/ answers 403
// to a request without the cookie and names its files "Holiday clip.mp4".
class TTlsSite final : public TServerProcess {
public:
    TTlsSite() : Cookie(QUuid::createUuid().toString(QUuid::Id128)) {
        const QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
        const QString Script = QStringLiteral(
            "set -e; cd '%1'\n"
            "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
            "-keyout ca.key -out ca.pem -days 2 -subj '/CN=Corvela Test CA' "
            "-addext basicConstraints=critical,CA:TRUE "
            "-addext keyUsage=critical,keyCertSign,cRLSign\n"
            "openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes "
            "-keyout site.key -out site.csr -subj /CN=127.0.0.1\n"
            "printf 'subjectAltName=IP:127.0.0.1\\nextendedKeyUsage=serverAuth\\n' > site.ext\n"
            "openssl x509 -req -in site.csr -CA ca.pem -CAkey ca.key -CAcreateserial "
            "-out site.pem -days 2 -extfile site.ext\n");
        if (Exec("bash", {"-c", Script.arg(Dir.path())}, Env) != 0 ||
            !WriteRandomFile(Path("www/media/clip.mp4"), ClipBytes))
            return;
        QFile Page(Path("www/page.html"));
        if (!Page.open(QIODevice::WriteOnly))
            return;
        Page.write("<!doctype html><title>Holiday</title>\n"
                   "<video src=\"/media/clip.mp4\" autoplay muted></video>\n");
        Page.close();
        const int Port = FreePort();
        QFile Conf(Path("nginx.conf"));
        if (!Conf.open(QIODevice::WriteOnly))
            return;
        Conf.write(QStringLiteral(
                       "worker_processes 1;\ndaemon off;\n%1pid %2/nginx.pid;\n"
                       "error_log %2/error.log;\nevents { worker_connections 64; }\n"
                       "http {\n"
                       "    log_format session '$request $status ua=\"$http_user_agent\" "
                       "referer=\"$http_referer\" range=$http_range';\n"
                       "    access_log %2/access.log session;\n"
                       "    types { text/html html; video/mp4 mp4; application/javascript js;\n"
                       "            application/vnd.apple.mpegurl m3u8; application/dash+xml mpd;\n"
                       "            video/mp2t ts; video/iso.segment m4s; }\n"
                       "    client_body_temp_path %2; proxy_temp_path %2; fastcgi_temp_path %2;\n"
                       "    uwsgi_temp_path %2; scgi_temp_path %2;\n"
                       "    server {\n"
                       "        listen 127.0.0.1:%3 ssl;\n"
                       "        ssl_certificate %2/site.pem;\n"
                       "        ssl_certificate_key %2/site.key;\n"
                       "        root %2/www;\n"
                       "        location = /page.html {\n"
                       "            add_header Set-Cookie \"corvela_session=%4; Path=/; Secure; "
                       "HttpOnly\";\n"
                       "        }\n"
                       "        location /media/ {\n"
                       "            add_header Cache-Control no-store;\n"
                       "            if ($cookie_corvela_session != \"%4\") { return 403; }\n"
                       "            add_header Content-Disposition "
                       "'attachment; filename=\"Holiday clip.mp4\"';\n"
                       "        }\n"
                       "    }\n"
                       "}\n")
                       .arg(geteuid() == 0 ? QStringLiteral("user root;\n") : QString(), Dir.path())
                       .arg(Port)
                       .arg(Cookie)
                       .toUtf8());
        Conf.close();
        Launch(QStringLiteral("nginx"), {"-c", Path("nginx.conf"), "-e", Path("error.log")}, Port);
    }
    QString Url(const QString& UrlPath) const {
        return QStringLiteral("https://127.0.0.1:%1%2").arg(ListenPort).arg(UrlPath);
    }
    // Streams made by ffmpeg under /streams/, and two pages that play them: hls.html with
    // hls.js (the two qualities of TS segments), dash.html with dash.js (video and audio apart).
    bool AddStreamPages() {
        const QString Players =
            QStringLiteral(CORVELA_SOURCE_DIR "/tests/browser/players/node_modules");
        QDir().mkpath(Path("www/players"));
        if (!MakeTestStreams(Path("www/streams")) ||
            !QFile::copy(Players + "/hls.js/dist/hls.min.js", Path("www/players/hls.min.js")) ||
            !QFile::copy(Players + "/dashjs/dist/dash.all.min.js",
                         Path("www/players/dash.all.min.js")))
            return false;
        const auto Page = [this](const QString& Name, const QByteArray& Title,
                                 const QByteArray& Script) {
            QFile File(Path("www/" + Name));
            return File.open(QIODevice::WriteOnly) &&
                   File.write("<!doctype html><title>" + Title +
                              "</title>\n<video id=\"v\" muted autoplay></video>\n" + Script) > 0;
        };
        return Page("hls.html", "Test pattern in two sizes",
                    "<script src=\"/players/hls.min.js\"></script>\n<script>\n"
                    "const player = new Hls();\n"
                    "player.loadSource('/streams/hls2/master.m3u8');\n"
                    "player.attachMedia(document.getElementById('v'));\n</script>\n") &&
               Page("dash.html", "Test pattern with sound",
                    "<script src=\"/players/dash.all.min.js\"></script>\n<script>\n"
                    "dashjs.MediaPlayer().create().initialize(document.getElementById('v'),\n"
                    "    '/streams/dash/stream.mpd', true);\n</script>\n");
    }
    QStringList AccessLog() const {
        QFile Log(Dir.filePath("access.log"));
        return Log.open(QIODevice::ReadOnly)
                   ? QString::fromUtf8(Log.readAll()).split(u'\n', Qt::SkipEmptyParts)
                   : QStringList();
    }

    const QString Cookie;
};

// Headless Chromium with Corvela's extension, on the desktop's folders: its profile is the
// user's Chromium folder, where browser-setup puts the host's manifest, and the test CA is
// trusted in the user's certificate store. Stopped when destroyed.
class TChromium {
public:
    TChromium(const TVirtualDesktop& Desktop, const TTlsSite& Site) : Desktop(Desktop) {
        const QProcessEnvironment Env = Desktop.Environment();
        const QString Store = "sql:" + Desktop.Path("home/.pki/nssdb");
        QDir().mkpath(Desktop.Path("home/.pki/nssdb"));
        Trusted = Exec("certutil", {"-d", Store, "-N", "--empty-password"}, Env) == 0 &&
                  Exec("certutil",
                       {"-d", Store, "-A", "-t", "C,,", "-n", "Corvela Test CA", "-i",
                        Site.Path("ca.pem")},
                       Env) == 0;
        DiesWithTest(Process);
        Process.setProcessEnvironment(Env);
        Process.setProcessChannelMode(QProcess::MergedChannels);
        Process.setStandardOutputFile(Desktop.Path("chromium.log"));
        Process.start(
            "chromium",
            {"--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
             "--password-store=basic", "--user-data-dir=" + Desktop.Path("config/chromium"),
             "--load-extension=" + Extension, "--disable-extensions-except=" + Extension,
             "--autoplay-policy=no-user-gesture-required",
             QStringLiteral("--remote-debugging-port=%1").arg(DevToolsPort), "about:blank"});
    }
    // Opens Url in a new tab once the extension's worker runs (a page given on the command line
    // loads before the extensions start); false when the worker never came.
    bool Open(const QString& Url) {
        const QString DevTools = QStringLiteral("http://127.0.0.1:%1/json/").arg(DevToolsPort);
        const QByteArray Worker = "chrome-extension://" + ChromiumExtensionId.toUtf8() + '/';
        QByteArray Targets;
        const bool Ready = WaitFor(
            [&] {
                Exec("curl", {"-s", DevTools + "list"}, Desktop.Environment(), &Targets);
                return Targets.contains("\"service_worker\"") && Targets.contains(Worker);
            },
            60000);
        return Ready && Exec("curl", {"-sf", "-X", "PUT", DevTools + "new?" + Url},
                             Desktop.Environment()) == 0;
    }
    ~TChromium() {
        Process.terminate();
        if (!Process.waitForFinished(5000))
            Process.kill();
        Process.waitForFinished(2000);
    }
    // What the browser said (for a failure's message).
    QByteArray Output() const {
        QFile Log(Desktop.Path("chromium.log"));
        return Log.open(QIODevice::ReadOnly) ? Log.readAll().right(4000) : QByteArray();
    }
    const TVirtualDesktop& Desktop;
    const int DevToolsPort = FreePort();
    bool Trusted = false;
    QProcess Process;
};

class BrowserExtension : public testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "the tray program's detection captures on the loopback device: root";
        ASSERT_TRUE(Screen.Unavailable().isEmpty()) << Screen.Unavailable().toStdString();
        ASSERT_TRUE(Site.Running());
        ASSERT_EQ(Exec(Cli, {"browser-setup"}, Screen.Environment()), 0);
    }
    void Settings(int NotificationType) {
        WriteSettings(Screen, LoopbackIndex(), NotificationType);
        QSettings Store(Screen.Path("config/Corvela/Corvela.ini"), QSettings::IniFormat);
        Store.setValue("extra_ca_file", Site.Path("ca.pem"));
    }

    // Opens the page until the program logs its video: the worker's listeners reach the browser
    // a moment after the worker starts, and a response in that moment passes unseen.
    testing::AssertionResult PagePlayed(TChromium& Browser, TCorvela& Run) {
        for (int Try = 0; Try < 3; ++Try) {
            if (!Browser.Open(Site.Url("/page.html")))
                return testing::AssertionFailure() << "the extension's worker did not start\n"
                                                   << Browser.Output().toStdString();
            if (Run.Logged("Media detected (3000000 Bytes): " + Site.Url("/media/clip.mp4"), 10000))
                return testing::AssertionSuccess();
        }
        return testing::AssertionFailure()
               << Run.Log.toStdString() << Site.AccessLog().join(u'\n').toStdString() << '\n'
               << Browser.Output().toStdString();
    }

    // Every message the browser sends the host, kept in a file on its way: the host's manifest
    // names a script that copies its input there before the host reads it.
    QString RecordHostMessages() {
        const QString Manifest =
            Screen.Path("config/chromium/NativeMessagingHosts/example.corvela.host.json");
        const QString Script = Screen.Path("host-recorder.sh");
        const QString Frames = Screen.Path("host-messages.bin");
        QFile Wrapper(Script), Json(Manifest);
        if (!Wrapper.open(QIODevice::WriteOnly) || !Json.open(QIODevice::ReadOnly))
            return {};
        Wrapper.write(QStringLiteral("#!/bin/sh\ntee -a '%1' | exec '%2' \"$@\"\n")
                          .arg(Frames, Cli)
                          .toUtf8());
        Wrapper.close();
        Wrapper.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QJsonObject Host = QJsonDocument::fromJson(Json.readAll()).object();
        Json.close();
        Host.insert("path", Script);
        if (!Json.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {};
        Json.write(QJsonDocument(Host).toJson());
        return Frames;
    }
    // The URLs of the messages recorded so far.
    static QStringList RecordedUrls(const QString& Frames) {
        QFile File(Frames);
        const QByteArray Bytes = File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
        QStringList Urls;
        for (qsizetype At = 0; At + 4 <= Bytes.size();) {
            const quint32 Length = qFromUnaligned<quint32>(Bytes.constData() + At);
            Urls << QJsonDocument::fromJson(Bytes.mid(At + 4, Length)).object()["url"].toString();
            At += 4 + Length;
        }
        return Urls;
    }

    TVirtualDesktop Screen{TVirtualDesktop::thXEmbed};
    TTlsSite Site;
};

TEST_F(BrowserExtension, a_cookie_bound_video_downloads_with_the_browsers_session) {
    Settings(1); // download at once
    TCorvela Run(Screen);
    ASSERT_TRUE(Run.Logged("Status: connected")) << Run.Log.toStdString();
    QByteArray Answer;
    Exec("curl",
         {"-s", "-o", "/dev/null", "-w", "%{http_code}", "--cacert", Site.Path("ca.pem"),
          Site.Url("/media/clip.mp4")},
         Screen.Environment(), &Answer);
    ASSERT_EQ(Answer, "403") << "the video needs the page's cookie";

    {
        TChromium Browser(Screen, Site);
        ASSERT_TRUE(Browser.Trusted);
        ASSERT_TRUE(PagePlayed(Browser, Run));
        EXPECT_TRUE(Run.Logged("Reported by the browser, on the page " + Site.Url("/page.html")));
        ASSERT_TRUE(WaitFor(
            [&] {
                return !QDir(Screen.Path("data/Corvela/completed")).entryList({"*.xml"}).isEmpty();
            },
            60000))
            << Run.Log.toStdString() << Site.AccessLog().join(u'\n').toStdString();
    }
    // The server's name for the file, and every byte, fetched with the browser's session.
    QFile Got(Screen.Path("dl/Holiday clip.mp4")), Sent(Site.Path("www/media/clip.mp4"));
    ASSERT_TRUE(Got.open(QIODevice::ReadOnly)) << Run.Log.toStdString();
    ASSERT_TRUE(Sent.open(QIODevice::ReadOnly));
    EXPECT_TRUE(Got.readAll() == Sent.readAll());
    // The download's parts (closed ranges; the browser asks open ones): each sent as the
    // browser's own request, and answered.
    const QRegularExpression Part(QStringLiteral("range=bytes=[0-9]+-[0-9]+$"));
    int Parts = 0;
    for (const QString& Line : Site.AccessLog()) {
        if (!Line.startsWith("GET /media/clip.mp4") || !Part.match(Line).hasMatch())
            continue;
        ++Parts;
        EXPECT_TRUE(Line.contains(" 206 ")) << Line.toStdString();
        EXPECT_TRUE(Line.contains("HeadlessChrome/")) << Line.toStdString();
        EXPECT_TRUE(Line.contains("referer=\"" + Site.Url("/page.html") + '"'))
            << Line.toStdString();
    }
    EXPECT_GE(Parts, 9);

    // The cookie lives in memory only: no file Corvela wrote holds it (the browser's own
    // folders, its profile and its certificate store, are not Corvela's).
    Run.Process.terminate();
    EXPECT_EQ(Run.Finished(), 0);
    int Looked = 0;
    for (QDirIterator It(Screen.Path(""), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
         It.hasNext();) {
        const QString File = It.next();
        if (File.contains("/config/chromium/") || File.contains("/cache/chromium/") ||
            File.contains("/home/.pki/"))
            continue;
        QFile Written(File);
        if (!Written.open(QIODevice::ReadOnly))
            continue;
        ++Looked;
        EXPECT_FALSE(Written.readAll().contains(Site.Cookie.toUtf8())) << File.toStdString();
    }
    EXPECT_GT(Looked, 3) << "the settings, the log, the completed record, the file";
}
// In notification mode the report raises the popup. Before it, a host started as the browser
// starts it is fed what no extension of ours sends: each is refused, and neither the host nor the
// program falls over.
TEST_F(BrowserExtension, a_report_raises_the_popup_and_bad_messages_are_refused_on_the_way) {
    Settings(0);
    TCorvela Run(Screen);
    ASSERT_TRUE(Run.Logged("Status: connected")) << Run.Log.toStdString();
    const QString Origin = "chrome-extension://" + ChromiumExtensionId + '/';
    const QByteArray Good = QStringLiteral(R"({"url":"%1","status":200,"contentType":"video/mp4",)"
                                           R"("contentLength":1,"cookies":"%2"})")
                                .arg(Site.Url("/media/small.mp4"), Site.Cookie)
                                .toUtf8();
    QByteArray TooLong = BrowserFrame("{}");
    TooLong[2] = '\x10'; // a length of 1 MB and more
    const QProcessEnvironment Env = Screen.Environment();
    THostRun Host =
        RunNativeHost({Origin},
                      BrowserFrame("{\"url\":") +
                          BrowserFrame(R"({"url":"https://a.example/v.mp4","status":"200"})") +
                          BrowserFrame(R"({"url":"ftp://a.example/v.mp4","status":200})") +
                          BrowserFrame(Good) + TooLong,
                      Env);
    EXPECT_EQ(Host.Status, 1);
    EXPECT_EQ(Host.Answers,
              (QStringList{"not JSON (unterminated object)", "\"status\" is not 200 or 206",
                           "\"url\" is not an http or https URL",
                           "skipped: smaller than the minimum size",
                           "a message is longer than 65536 bytes"}));
    Host = RunNativeHost({Origin}, BrowserFrame(Good).chopped(5), Env);
    EXPECT_EQ(Host.Answers, QStringList{"a message was cut short"});
    Host = RunNativeHost({"chrome-extension://abcdefghijklmnopabcdefghijklmnop/"},
                         BrowserFrame(Good), Env);
    EXPECT_EQ(Host.Status, 1);
    EXPECT_EQ(Host.Answers, QStringList{"the extension \"abcdefghijklmnopabcdefghijklmnop\" may "
                                        "not use this host"});
    ASSERT_EQ(Run.Process.state(), QProcess::Running);

    TChromium Browser(Screen, Site);
    ASSERT_TRUE(PagePlayed(Browser, Run));
    QStringList Popups;
    ASSERT_TRUE(WaitFor([&] {
        Popups = Screen.VisibleWindows(QStringLiteral("^Media detected$"));
        return Popups.size() == 1;
    }));
    Screen.Tool("xdotool", {"sleep", "2"}); // slid in, and at rest
    const QRect Popup = Screen.Geometry(Popups[0]);
    EXPECT_TRUE(
        Screen.Screenshot(Shots + "/browser-report-popup.png", Popup.adjusted(-260, -160, 0, 20)));
    EXPECT_FALSE(Run.Log.contains("small.mp4")) << "one byte is below the size rule";
}
// Pages that play streams with the web players most sites use: the extension reports each
// stream's playlist or manifest once, and none of its qualities or segments; Corvela reads it
// with the browser's session and raises one popup per stream, named after the page.
TEST_F(BrowserExtension, a_page_playing_a_stream_reports_it_once) {
    ASSERT_TRUE(Site.AddStreamPages()) << "ffmpeg, and the players of tests/browser/players";
    Settings(0);
    const QString Frames = RecordHostMessages();
    ASSERT_FALSE(Frames.isEmpty());
    TCorvela Run(Screen);
    ASSERT_TRUE(Run.Logged("Status: connected")) << Run.Log.toStdString();
    TChromium Browser(Screen, Site);
    const struct {
        QString Page, Stream, Line, Shot;
    } Plays[] = {{"/hls.html", "/streams/hls2/master.m3u8", "HLS, 640\u00D7360, 2 qualities, 0:12",
                  "browser-stream-hls-popup.png"},
                 {"/dash.html", "/streams/dash/stream.mpd", "DASH, 640\u00D7360, 1 quality, 0:12",
                  "browser-stream-dash-popup.png"}};
    for (const auto& Play : Plays) {
        const QString Detected = "Stream detected (" + Play.Line + "): " + Site.Url(Play.Stream);
        bool Seen = false;
        // The worker's listeners reach the browser a moment after it starts (see PagePlayed).
        for (int Try = 0; Try < 3 && !Seen; ++Try) {
            ASSERT_TRUE(Browser.Open(Site.Url(Play.Page))) << Browser.Output().toStdString();
            Seen = Run.Logged(Detected, 20000);
        }
        ASSERT_TRUE(Seen) << Run.Log.toStdString() << Site.AccessLog().join(u'\n').toStdString()
                          << Browser.Output().toStdString();
        // Segments fetched from here on (the page's player, the popup's preview of the first
        // segment) are not reported.
        const auto Segments = [&] {
            return Site.AccessLog().filter(QRegularExpression("\\.(ts|m4s) HTTP")).size();
        };
        const qsizetype Before = Segments();
        EXPECT_TRUE(Run.Logged("Reported by the browser, on the page " + Site.Url(Play.Page)));
        ASSERT_TRUE(WaitFor(
            [&] { return Screen.VisibleWindows(QStringLiteral("^Media detected$")).size() == 1; }));
        ASSERT_TRUE(WaitFor([&] { return Segments() >= Before + 1; }, 30000))
            << Site.AccessLog().join(u'\n').toStdString() << Run.Log.toStdString();
        // The one popup, still up (the preview's start may remap it for a moment).
        QStringList Windows;
        ASSERT_TRUE(WaitFor([&] {
            Windows = Screen.VisibleWindows(QStringLiteral("^Media detected$"));
            return Windows.size() == 1;
        })) << Run.Log.toStdString();
        EXPECT_TRUE(Screen.Screenshot(Shots + '/' + Play.Shot,
                                      Screen.Geometry(Windows[0]).adjusted(-260, -160, 0, 20)));
    }
    EXPECT_EQ(Run.Log.count("Stream detected"), 2) << Run.Log.toStdString();
    EXPECT_FALSE(Run.Log.contains("Media detected")) << Run.Log.toStdString();
    // The playlists were read again with the browser's own request headers.
    EXPECT_TRUE(
        Site.AccessLog().filter("GET /streams/hls2/master.m3u8").filter("HeadlessChrome/").size() >=
        2);
    EXPECT_EQ(RecordedUrls(Frames), (QStringList{Site.Url("/streams/hls2/master.m3u8"),
                                                 Site.Url("/streams/dash/stream.mpd")}))
        << "one message per stream, none for its qualities and segments";
}
} // namespace
