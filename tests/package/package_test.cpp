// The Debian package on this machine, as root: built from this build, checked by lintian and the
// metadata validators, installed with dpkg, used by two users the tests make (one in the group
// "corvela", one not), and purged. CTest orders them: the install comes first, the purge last.
#include "app/browser_report.h"
#include "support/child_process.h"
#include "support/native_host_run.h"
#include "support/netns_lab.h"
#include "support/virtual_desktop.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

namespace {
// The install test expects this file alone to carry cap_net_raw, owned by root:corvela with mode
// 750. The purge test expects no dpkg-statoverride entry for it to remain.
const QString Helper = QStringLiteral("/usr/lib/corvela/corvela-capture");
// Member is added to the group "corvela" by the install test, and Other never is. Both users are
// created there and deleted at the end of the purge test.
const QString Member = QStringLiteral("cvpkg-member"), Other = QStringLiteral("cvpkg-other");

// Status stays -1 unless the program ended normally within the time limit, so a timeout or crash
// fails any comparison with 0 or 1.
struct TRun {
    int Status = -1;
    QString Output; // standard output and error together
};

// Runs a program to completion or for at most Ms milliseconds, which defaults to two minutes.
// Output is read only after the wait, so it holds everything written up to the end or the timeout.
// A program that fails to start keeps Status -1.
TRun Exec(const QString& Program, const QStringList& Arguments, int Ms = 120000) {
    QProcess Process;
    DiesWithTest(Process);
    Process.setProcessChannelMode(QProcess::MergedChannels);
    Process.start(Program, Arguments);
    TRun Result;
    // A timeout or a death by signal leaves Status at -1.
    if (Process.waitForFinished(Ms) && Process.exitStatus() == QProcess::NormalExit)
        Result.Status = Process.exitCode();
    Result.Output = QString::fromLocal8Bit(Process.readAll());
    return Result;
}

// Drops the status and strips surrounding whitespace, so the trailing newline of getcap, stat or
// getent does not enter exact comparisons.
QString Trimmed(const QString& Program, const QStringList& Arguments) {
    return Exec(Program, Arguments).Output.trimmed();
}

// Returns an empty string when the build folder holds no corvela_*.deb, which SetUp turns into a
// skip. When several match, the first listed is used.
QString PackageFile() {
    const QStringList Found = QDir(QStringLiteral(CORVELA_BUILD_DIR)).entryList({"corvela_*.deb"});
    return Found.isEmpty() ? QString() : QStringLiteral(CORVELA_BUILD_DIR "/") + Found.first();
}

// The command that runs Program as User with that user's groups, as a login would give them,
// and a clean environment of the user's own.
QStringList AsUser(const QString& User, const QStringList& Environment = {}) {
    // The list ends after env's assignments, so the caller appends the program and its arguments,
    // and entries in Environment land before it as further assignments. --init-groups loads the
    // supplementary groups from the group database, so a membership added by adduser applies at
    // once without a new login.
    return QStringList{
               "setpriv", "--reuid=" + User,    "--regid=" + User,    "--init-groups", "env",
               "-i",      "HOME=/home/" + User, "PATH=/usr/bin:/bin", "LANG=C.UTF-8"} +
           Environment;
}

// Every test here is skipped unless it runs as root and a package file exists.
class Package : public testing::Test {
protected:
    void SetUp() override {
        if (geteuid() != 0)
            GTEST_SKIP() << "installs a package: needs root";
        if (PackageFile().isEmpty())
            GTEST_SKIP() << "no package in the build folder (cpack makes it)";
    }
};

// Warnings fail lintian as well as errors. The package is only unpacked with dpkg-deb -x into a
// temporary folder, not installed, to validate its metainfo and desktop entry and to find one icon
// per listed size plus the scalable one.
TEST_F(Package, passes_lintian_and_its_desktop_files_validate) {
    const TRun Lintian = Exec("lintian", {"--fail-on", "error,warning", "--info", PackageFile()});
    EXPECT_EQ(Lintian.Status, 0) << Lintian.Output.toStdString();
    QTemporaryDir Files;
    ASSERT_EQ(Exec("dpkg-deb", {"-x", PackageFile(), Files.path()}).Status, 0);
    const QString Share = Files.filePath("usr/share/");
    const TRun AppStream =
        Exec("appstreamcli", {"validate", "--no-net", "--pedantic",
                              Share + "metainfo/example.corvela.Corvela.metainfo.xml"});
    EXPECT_EQ(AppStream.Status, 0) << AppStream.Output.toStdString();
    const TRun Entry =
        Exec("desktop-file-validate", {Share + "applications/example.corvela.Corvela.desktop"});
    EXPECT_EQ(Entry.Status, 0) << Entry.Output.toStdString();
    for (const char* Size :
         {"16x16", "22x22", "24x24", "32x32", "48x48", "64x64", "128x128", "256x256"})
        EXPECT_TRUE(QFile::exists(Share + "icons/hicolor/" + Size + "/apps/corvela.png")) << Size;
    EXPECT_TRUE(QFile::exists(Share + "icons/hicolor/scalable/apps/corvela.svg"));
}

// Also makes the two users; the purge removes them.
TEST_F(Package, installs_with_the_capture_right_on_the_helper_alone) {
    // Purges any earlier install first; the status is ignored because nothing may be installed.
    Exec("dpkg", {"--purge", "corvela"});
    const TRun Install = Exec("dpkg", {"-i", PackageFile()});
    ASSERT_EQ(Install.Status, 0) << Install.Output.toStdString();
    for (const QString& User : {Member, Other}) {
        // Deleting first, with the result ignored, lets useradd succeed when an interrupted run
        // left the user behind.
        Exec("userdel", {"--remove", User});
        ASSERT_EQ(
            Exec("useradd", {"--create-home", "--user-group", "--shell", "/bin/sh", User}).Status,
            0);
    }
    ASSERT_EQ(Exec("adduser", {Member, "corvela"}).Status, 0);

    // getcap prints the path and then the capabilities; "=ep" means effective and permitted.
    EXPECT_EQ(Trimmed("/usr/sbin/getcap", {Helper}), Helper + " cap_net_raw=ep");
    // Empty output means neither the program nor the command line tool has file capabilities.
    for (const char* Program : {"/usr/lib/corvela/corvela", "/usr/lib/corvela/corvela-cli"})
        EXPECT_EQ(Trimmed("/usr/sbin/getcap", {Program}), "") << Program;
    // Mode 750 with group corvela lets only root and group members execute the helper.
    EXPECT_EQ(Trimmed("stat", {"-c", "%U:%G %a", Helper}), "root:corvela 750");
    EXPECT_EQ(Trimmed("stat", {"-c", "%U:%G %a", "/usr/lib/corvela/corvela"}), "root:root 755");
    // A getent group line has four fields, name:password:gid:members. Here the member list must be
    // exactly Member.
    const QStringList Group = Trimmed("getent", {"group", "corvela"}).split(u':');
    ASSERT_EQ(Group.size(), 4);
    // A gid below 1000 is the usual range for system groups.
    EXPECT_LT(Group[2].toInt(), 1000) << "a system group";
    EXPECT_EQ(Group[3], Member);

    EXPECT_EQ(Trimmed("/usr/bin/corvela", {"--version"}), "corvela " CORVELA_VERSION);
    EXPECT_EQ(Trimmed("/usr/bin/corvela-cli", {"--version"}), "corvela-cli " CORVELA_VERSION);
    // man -w prints the manual's file path, and -P cat renders the page without a pager so its
    // text can be searched.
    EXPECT_EQ(Trimmed("man", {"-w", "corvela-cli"}), "/usr/share/man/man1/corvela-cli.1.gz");
    EXPECT_TRUE(Trimmed("man", {"-P", "cat", "corvela-cli"}).contains("EXIT STATUS"));
    // The browsers find the host, which answers like one even with nobody to pass reports to.
    for (const char* Manifest :
         {"/etc/chromium/native-messaging-hosts/example.corvela.host.json",
          "/usr/lib/mozilla/native-messaging-hosts/example.corvela.host.json"}) {
        QFile File(Manifest);
        ASSERT_TRUE(File.open(QIODevice::ReadOnly)) << Manifest;
        // A substring match, so the manifest must use this exact spacing after the colon.
        EXPECT_TRUE(File.readAll().contains("\"path\": \"/usr/lib/corvela/corvela-cli\""))
            << Manifest;
    }
    // Sends one browser frame on behalf of the extension origin to the installed command line
    // tool. With no tray program running, exactly one answer must come back.
    const THostRun Host =
        RunNativeHost({"chrome-extension://neddfpfkacelajpcjppnchkcpkijnino/"},
                      BrowserFrame(R"({"url":"https://a.example/v.mp4","status":200})"),
                      QProcessEnvironment::systemEnvironment(), "/usr/lib/corvela/corvela-cli");
    ASSERT_EQ(Host.Answers.size(), 1);
    EXPECT_TRUE(Host.Answers[0].startsWith("Corvela is not running"))
        << Host.Answers[0].toStdString();
    EXPECT_TRUE(QFile::exists("/usr/share/corvela/browser-extension/manifest.json"));
    // The helper itself: nobody outside the group may even start it.
    const QStringList Start = AsUser(Other) << Helper;
    // env exits with 126 when it finds the program but cannot run it; here that is because Other
    // lacks execute permission on the helper.
    EXPECT_EQ(Exec(Start.first(), Start.mid(1)).Status, 126);
}

// corvela-cli watch in a namespace of its own, with a web server beside it.
class MemberWatch {
public:
    MemberWatch() {
        Server = Lab.AddNamespace("srv");
        Desk = Lab.AddNamespace("dsk");
        Lab.Link(Server, "198.51.100.1/24", Desk, "198.51.100.2/24");
        // The Internet adapter is the one the default route leaves by.
        Lab.Run(Desk, {"ip", "route", "add", "default", "via", "198.51.100.1"});
        Ready = WriteRandomFile(Lab.Path("www/v/clip.mp4"), 420000) &&
                Lab.StartNginx(Server, {"198.51.100.1:80"}, Lab.Path("www"));
    }
    // Runs "corvela-cli watch --notify" as User inside Desk. Once the log shows "Status:
    // connected", it fetches the clip with curl from the same namespace, so the traffic crosses
    // the watched adapter. Once "Media detected" appears, it sends SIGINT so the program ends by
    // itself and reports its own exit status.
    TRun Watch(const QString& User) {
        QProcess Cli;
        DiesWithTest(Cli);
        Cli.setProcessChannelMode(QProcess::MergedChannels);
        Cli.start("ip", QStringList{"netns", "exec", Desk} + AsUser(User) +
                            QStringList{"corvela-cli", "watch", "--notify"});
        TRun Result;
        bool Interrupted = false;
        // Waited counts rounds, not elapsed time: each round waits at most 100 ms and may return
        // earlier, so there are at most 150 rounds.
        for (int Waited = 0; Cli.state() != QProcess::NotRunning && Waited < 15000; Waited += 100) {
            Cli.waitForReadyRead(100);
            Result.Output += QString::fromLocal8Bit(Cli.readAll());
            if (Result.Output.contains("Status: connected") && !Fetched) {
                // Fetched only turns true when curl exits with 0, so a failed fetch is retried in
                // the next round.
                Fetched = Lab.Run(Desk, {"curl", "-s", "-o", "/dev/null",
                                         "http://198.51.100.1/v/clip.mp4"}) == 0;
            }
            // Once, as Ctrl+C: the program's own end (a second one would end it at once).
            if (Result.Output.contains("Media detected") && !Interrupted && Cli.processId() > 0)
                Interrupted = kill(pid_t(Cli.processId()), SIGINT) == 0;
        }
        // A program still running after the budget is killed, and its Status then becomes -1
        // because it did not exit normally.
        if (Cli.state() != QProcess::NotRunning)
            Cli.kill();
        Cli.waitForFinished(5000);
        Result.Output += QString::fromLocal8Bit(Cli.readAll());
        Result.Status = Cli.exitStatus() == QProcess::NormalExit ? Cli.exitCode() : -1;
        return Result;
    }
    TNetnsLab Lab;
    QString Server, Desk;
    // Fetched outlives a Watch call, so a second Watch fetches nothing unless the caller resets
    // it.
    bool Ready = false, Fetched = false;
};

TEST_F(Package, a_member_captures_without_sudo_and_another_user_cannot) {
    MemberWatch Lab;
    ASSERT_TRUE(Lab.Ready);
    const TRun Allowed = Lab.Watch(Member);
    EXPECT_EQ(Allowed.Status, 0) << Allowed.Output.toStdString();
    // The size in the message must equal the 420000 bytes written by the constructor.
    EXPECT_TRUE(
        Allowed.Output.contains("Media detected (420000 Bytes): http://198.51.100.1/v/clip.mp4"))
        << Allowed.Output.toStdString();
    // The request and the response's first segment: the body stays in the kernel.
    EXPECT_TRUE(Allowed.Output.contains(
        QRegularExpression("Capture: [1-9][0-9]* frames received, 0 dropped by the kernel")))
        << "the helper's counts reach the log: " << Allowed.Output.toStdString();

    // Without this reset the second run would never fetch the clip.
    Lab.Fetched = false;
    const TRun Refused = Lab.Watch(Other);
    // The refused user ends with status 1 and an exact message that names the user and the adduser
    // command.
    EXPECT_EQ(Refused.Status, 1) << Refused.Output.toStdString();
    EXPECT_TRUE(Refused.Output.contains(
        "Unable to open the adapter: the right to capture is missing\nCapturing needs the right to "
        "read raw network traffic "
        "(CAP_NET_RAW), which only root and the members of the group \"corvela\" have here, and "
        "cvpkg-other is not a member. An administrator adds cvpkg-other with \"sudo adduser "
        "cvpkg-other corvela\""))
        << Refused.Output.toStdString();
    EXPECT_FALSE(Refused.Output.contains("Media detected"));
}

// Runs the tray program as Member on a virtual X desktop with an XEmbed tray, inside the watch
// namespace, with a runtime folder of its own set to mode 700.
TEST_F(Package, the_member_starts_the_tray_program_from_its_command) {
    TVirtualDesktop Screen(TVirtualDesktop::thXEmbed);
    ASSERT_TRUE(Screen.Unavailable().isEmpty()) << Screen.Unavailable().toStdString();
    const QProcessEnvironment Desktop = Screen.Environment();
    const QString RunDir = "/home/" + Member + "/.run";
    QDir().mkpath(RunDir);
    Exec("chown", {Member + ':' + Member, RunDir});
    Exec("chmod", {"700", RunDir});
    MemberWatch Lab;
    QProcess Tray;
    DiesWithTest(Tray);
    Tray.setProcessChannelMode(QProcess::MergedChannels);
    Tray.start("ip", QStringList{"netns", "exec", Lab.Desk} +
                         AsUser(Member, {"DISPLAY=" + Desktop.value("DISPLAY"),
                                         "XDG_RUNTIME_DIR=" + RunDir, "QT_QPA_PLATFORM=xcb",
                                         "NO_AT_BRIDGE=1", "CORVELA_WEB_HOST=http://127.0.0.1:1"}) +
                         QStringList{"corvela"});
    QString Log;
    // The icon gets up to 20 s. The second wait uses WaitFor's default limit and collects output
    // on every poll.
    const bool Shown = WaitFor([&] { return !Screen.TrayIconWindow().isEmpty(); }, 20000);
    WaitFor([&] {
        Log += QString::fromLocal8Bit(Tray.readAll());
        return Log.contains("Status: connected");
    });
    QThread::msleep(500); // the icon of a running detection painted
    Screen.Screenshot(QStringLiteral(CORVELA_SCREENSHOT_DIR "/package-member-tray.png"),
                      Screen.Geometry(Screen.TrayIconWindow()));
    // terminate sends SIGTERM. Output written until the end is then read, so the checks see the
    // whole log.
    Tray.terminate();
    Tray.waitForFinished(10000);
    Log += QString::fromLocal8Bit(Tray.readAll());
    EXPECT_TRUE(Shown) << Log.toStdString();
    EXPECT_TRUE(Log.contains("Status: connected"))
        << "detection through the helper: " << Log.toStdString();
    EXPECT_FALSE(Log.contains("Version: ")) << "the package is built without the update check";
    // The tray run leaves an autostart entry in the member's home that must name the program under
    // /usr/lib/corvela, in quotes.
    QFile Autostart("/home/" + Member + "/.config/autostart/Corvela.desktop");
    ASSERT_TRUE(Autostart.open(QIODevice::ReadOnly));
    EXPECT_TRUE(Autostart.readAll().contains("Exec=\"/usr/lib/corvela/corvela\"\n"));
}

// The fixture's cleanup: runs last, also when others failed.
TEST_F(Package, purge_leaves_nothing_behind_but_the_users_own_files) {
    // The file list must be read before the purge, since afterwards dpkg no longer knows the
    // package.
    const QStringList Installed =
        Trimmed("dpkg", {"-L", "corvela"}).split(u'\n', Qt::SkipEmptyParts);
    const TRun Purge = Exec("dpkg", {"--purge", "corvela"});
    EXPECT_EQ(Purge.Status, 0) << Purge.Output.toStdString();
    // Guards against an empty list, which would make the loop below check nothing.
    EXPECT_GT(Installed.size(), 20);
    for (const QString& Path : Installed) {
        // Shared folders (/usr/bin, the icon theme's) stay; everything of the package goes.
        if (!QFileInfo(Path).isDir() || Path.contains("corvela")) {
            EXPECT_FALSE(QFileInfo::exists(Path)) << Path.toStdString();
        }
    }
    // getent exits with 2 when the key is not found.
    EXPECT_EQ(Exec("getent", {"group", "corvela"}).Status, 2) << "the group is gone";
    EXPECT_EQ(Trimmed("dpkg-statoverride", {"--list", Helper}), "");
    EXPECT_EQ(Trimmed("dpkg-query", {"-W", "-f", "${Status}", "corvela"}).contains("installed"),
              false);
    // The settings the tray run wrote in the member's home must survive the purge.
    EXPECT_TRUE(QFile::exists("/home/" + Member + "/.config/Corvela/Corvela.ini"))
        << "the member's settings stay";
    for (const QString& User : {Member, Other})
        Exec("userdel", {"--remove", User});
}
} // namespace
