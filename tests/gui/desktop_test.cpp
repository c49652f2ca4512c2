// The tray program on real desktops (Xvfb, openbox, a tray host of each kind, a notification
// daemon): what only a desktop shows. Each test brings its own desktop up and down.
#include "capture/snoop.h"
#include "support/child_process.h"
#include "support/corvela_run.h"
#include "support/media_files.h"
#include "support/netns_lab.h"
#include "support/virtual_desktop.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSettings>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {
// Every screenshot below is written into this folder, which the build fixes through the macro, so
// the images of one run replace those of the last.
const QString Shots = QStringLiteral(CORVELA_SCREENSHOT_DIR);

// The top-level windows of the main window's size among those named "Corvela".
QStringList MainWindows(const TVirtualDesktop& Desktop) {
    QStringList Found;
    // The anchored pattern takes only windows whose title is exactly the program's name; the width
    // test then keeps the main window and drops narrower ones that share the title.
    for (const QString& Window : Desktop.VisibleWindows(QStringLiteral("^Corvela$")))
        if (Desktop.Geometry(Window).width() >= 700)
            Found << Window;
    return Found;
}

// A visible window of the program that is not the main window: Qt's balloon beside the icon.
bool BalloonShown(const TVirtualDesktop& Desktop) {
    // xdotool prints one window id per line and ends with a newline, so empty parts are skipped;
    // with nothing visible the list is empty and the result is false.
    const QStringList Windows =
        QString::fromLatin1(
            Desktop.Tool("xdotool", {"search", "--onlyvisible", "--class", "corvela"}))
            .split(u'\n', Qt::SkipEmptyParts);
    for (const QString& Window : Windows) {
        const QRect Where = Desktop.Geometry(Window);
        // The balloon is told apart by shape alone: narrower than the 700 that marks the main
        // window, wider than 100 so tiny helper windows are ignored, and near the screen's top
        // edge.
        if (Where.width() < 700 && Where.width() > 100 && Where.top() < 200)
            return true;
    }
    return false;
}

// How many completed downloads the program has recorded.
qsizetype CompletedRecords(const TVirtualDesktop& Desktop) {
    // Each completed download leaves one .xml record there; a folder not yet made lists nothing
    // and gives 0.
    return QDir(Desktop.Path("data/Corvela/completed")).entryList({"*.xml"}).size();
}

// The part of the screen that panels leave to windows.
QRect WorkArea(const TVirtualDesktop& Desktop) {
    // xprop prints the property after an '=' as comma-separated numbers, x, y, width, height for
    // each virtual desktop in turn; only the first four are read.
    const QStringList Values =
        QString::fromLatin1(Desktop.Tool("xprop", {"-root", "_NET_WORKAREA"}))
            .section(u'=', 1)
            .split(u',');
    // Fewer than four values, as when the window manager never set the property, give an empty
    // rectangle, whose centre then makes the centring check fail.
    return Values.size() >= 4
               ? QRect(Values[0].toInt(), Values[1].toInt(), Values[2].toInt(), Values[3].toInt())
               : QRect();
}

// The program's files in the desktop's home, with their sizes and times.
QStringList Files(const TVirtualDesktop& Desktop) {
    // Directories are listed as well as files, so a folder made by a second start shows up even
    // while it is empty.
    QStringList Found;
    for (const char* Folder : {"config", "data", "home"}) {
        QDirIterator It(Desktop.Path(QString::fromLatin1(Folder)),
                        QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (It.hasNext()) {
            const QFileInfo File(It.next());
            // Path, size and modification time to the millisecond: a new, grown or merely
            // rewritten file changes its line, so equal lists mean nothing was written.
            Found << File.filePath() + u' ' + QString::number(File.size()) + u' ' +
                         File.lastModified().toString(Qt::ISODateWithMs);
        }
    }
    // Sorting makes the list independent of the order in which the iterator walks the folders, so
    // two snapshots compare equal when nothing changed.
    Found.sort();
    return Found;
}

QStringList Sockets(const TVirtualDesktop& Desktop) {
    // The single-instance sockets in the desktop's run folder; QDir::System is needed because
    // sockets are not regular files and would otherwise not be listed.
    return QDir(Desktop.Path("run")).entryList({"corvela-*"}, QDir::System);
}

// Button 3 is the right button. With a status notifier host the icon is a place in the host's bar,
// clicked 14 pixels in from its right and top edges; with XEmbed the icon has its own window and
// is clicked at a point inside it.
void RightClickTrayIcon(const TVirtualDesktop& Desktop, const QString& Icon, bool Sni) {
    if (Sni) {
        const QRect Bar = Desktop.Geometry(Icon);
        Desktop.Tool("xdotool", {"mousemove", QString::number(Bar.right() - 14),
                                 QString::number(Bar.top() + 14), "click", "3"});
    } else {
        Desktop.Tool("xdotool", {"mousemove", "--window", Icon, "11", "15", "click", "3"});
    }
}

// A web server (198.51.100.1, nginx serving the lab's www folder) and this desktop's machine
// (198.51.100.2, its default route through the server's link), each in a namespace of its own.
class TDesktopLab {
public:
    // Lab is declared before Server, Desk and Ends, so it is built first and these initialisers
    // may call it; reordering the members would break that.
    TDesktopLab()
        : Server(Lab.AddNamespace(QStringLiteral("s"))),
          Desk(Lab.AddNamespace(QStringLiteral("d"))),
          Ends(Lab.Link(Server, QStringLiteral("198.51.100.1/24"), Desk,
                        QStringLiteral("198.51.100.2/24"))) {
        // The desktop machine routes everything through the server side of the link, so traffic
        // the program captures leaves by that one device.
        Lab.Run(Desk, {"ip", "route", "add", "default", "via", "198.51.100.1"});
    }
    QString Www(const QString& Name) const { return Lab.Path("www/" + Name); }
    // nginx listens only on the server's address inside its namespace and serves the lab's www
    // folder that Www fills.
    bool StartWeb() { return Lab.StartNginx(Server, {"198.51.100.1:80"}, Lab.Path("www")); }
    // The position of the desktop's link among the capture devices seen in its namespace.
    int Adapter() const {
        // The scope object enters the desktop's namespace and leaves it on return. A failed entry
        // gives -1, and so does a device name absent from the list, since indexOf returns -1.
        TEnterNetns In(Desk);
        return In.Entered() ? int(TSnoopTCPData().AdapterNames().indexOf(Ends[1])) : -1;
    }
    // curl on the desktop's machine, the body thrown away.
    void Fetch(const QStringList& Arguments) {
        // The body is thrown away: the test needs only the request on the wire for the program to
        // see, not the bytes that curl receives.
        Lab.Run(Desk, QStringList{"curl", "-s", "-o", "/dev/null"} + Arguments);
    }
    // Prefix that runs the command after it inside the desktop's namespace, handed to TCorvela so
    // the program captures on that link.
    QStringList InDesk() const { return {"ip", "netns", "exec", Desk}; }

    TNetnsLab Lab;
    const QString Server;
    const QString Desk;
    // The two device names of the link; Adapter looks up the second, the desktop's side.
    const QStringList Ends;
};

// The shared fixture: SetUp skips every test when the program binary is absent, and Bring readies
// a desktop and writes the settings each test starts from.
class Desktop : public testing::Test {
protected:
    void SetUp() override {
        if (!QFile::exists(Program))
            GTEST_SKIP() << "corvela is not built";
    }
    void Bring(TVirtualDesktop& Desktop) {
        // A desktop that cannot come up, for lack of a needed tool for instance, skips the test
        // with its reason rather than failing it.
        if (!Desktop.Unavailable().isEmpty())
            GTEST_SKIP() << Desktop.Unavailable().toStdString();
        // The settings are written after the desktop exists because they live under its home;
        // tests that need the lab's link call WriteSettings again with its adapter.
        WriteSettings(Desktop, LoopbackIndex());
    }
};

TEST_F(Desktop, without_any_display_it_says_so_instead_of_aborting_and_tells_its_version) {
    QProcess Run;
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    // Removing all three variables leaves Qt no display platform to pick, which is the case under
    // test.
    for (const char* Name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        Env.remove(QString::fromLatin1(Name));
    Run.setProcessEnvironment(Env);
    Run.start(Program, {});
    ASSERT_TRUE(Run.waitForFinished(10000));
    EXPECT_EQ(Run.exitStatus(), QProcess::NormalExit);
    // Exit code 1 with a normal exit: the program reports the missing display and ends by itself
    // rather than crashing.
    EXPECT_EQ(Run.exitCode(), 1);
    EXPECT_TRUE(Run.readAllStandardError().contains("no desktop to show the windows on"));
    // The same QProcess is reused once the first run has finished; its environment still lacks a
    // display.
    Run.start(Program, {"--version"}); // answered without a desktop
    ASSERT_TRUE(Run.waitForFinished(10000));
    EXPECT_EQ(Run.exitCode(), 0);
    EXPECT_EQ(Run.readAllStandardOutput(), "corvela " CORVELA_VERSION "\n");
}

TEST_F(Desktop, with_an_xembed_tray_the_program_lives_in_its_icon) {
    TVirtualDesktop Screen(TVirtualDesktop::thXEmbed);
    Bring(Screen);
    TCorvela First(Screen);
    ASSERT_TRUE(First.Logged("Runs in the system tray")) << First.Log.toStdString();
    // The icon window may appear after the log line, so it is polled for rather than read once.
    ASSERT_TRUE(WaitFor([&] { return !Screen.TrayIconWindow().isEmpty(); }));
    EXPECT_TRUE(MainWindows(Screen).isEmpty()) << "no window at start";
    EXPECT_TRUE(WaitFor([&] { return BalloonShown(Screen); })) << "Qt draws the balloon";
    Screen.Screenshot(Shots + "/xembed-balloon.png", {780, 0, 500, 120});

    // Right click: the tray menu; its second item brings the download manager up.
    RightClickTrayIcon(Screen, Screen.TrayIconWindow(), false);
    ASSERT_TRUE(WaitFor([&] { return !Screen.VisibleWindows(".*").isEmpty(); }));
    Screen.Tool("xdotool", {"sleep", "0.5"});
    Screen.Screenshot(Shots + "/tray-menu.png", {1030, 0, 250, 200});
    // Down twice from a fresh menu lands on its second item, as the comment above says, and Return
    // picks it.
    Screen.Tool("xdotool", {"key", "Down", "Down", "Return"});
    ASSERT_TRUE(WaitFor([&] { return MainWindows(Screen).size() == 1; }));
    // The main window's client size as the program opens it, without the frame the window manager
    // adds.
    EXPECT_EQ(Screen.Geometry(MainWindows(Screen).first()).size(), QSize(794, 321));
    QRect Framed;
    EXPECT_TRUE(WaitFor([&] {
        Framed = Screen.FramedGeometry(MainWindows(Screen).first());
        // Centres are compared with a Manhattan distance of at most 1, so the half-pixel rounding
        // of an odd difference in size is allowed.
        return (Framed.center() - WorkArea(Screen).center()).manhattanLength() <= 1;
    })) << "centred with its frame: "
        << Framed.x() << ',' << Framed.y() << ' ' << Framed.width() << 'x' << Framed.height();

    // The close box only hides it; a second start brings it forward and ends.
    Screen.Tool("xdotool",
                {"windowactivate", "--sync", MainWindows(Screen).first(), "key", "alt+F4"});
    // Waiting for the window to vanish before checking the process shows that the close box hid
    // the window while the program kept running.
    ASSERT_TRUE(WaitFor([&] { return MainWindows(Screen).isEmpty(); }));
    EXPECT_EQ(First.Process.state(), QProcess::Running);
    // Snapshot taken before the second start, so any file it makes or touches makes the comparison
    // on the next check fail.
    const QStringList Before = Files(Screen);
    TCorvela Second(Screen);
    // Exit code 0 from the second start: it handed over to the running one and ended.
    EXPECT_EQ(Second.Finished(), 0);
    EXPECT_TRUE(WaitFor([&] { return MainWindows(Screen).size() == 1; }));
    EXPECT_EQ(Files(Screen), Before) << "the second start made and wrote nothing";
    // One socket, the first instance's, shows that the second did not leave one of its own.
    EXPECT_EQ(Sockets(Screen).size(), 1);

    // "Exit" (the menu's last item) ends it, with nothing left behind.
    RightClickTrayIcon(Screen, Screen.TrayIconWindow(), false);
    // With no item active, Up moves to the last item, which here is Exit.
    Screen.Tool("xdotool", {"sleep", "0.5", "key", "Up", "Return"});
    EXPECT_EQ(First.Finished(), 0);
    EXPECT_TRUE(Sockets(Screen).isEmpty()) << "the single-instance socket is gone";
    // Exiting keeps the settings file; only the socket is removed.
    EXPECT_TRUE(QFile::exists(Screen.Path("config/Corvela/Corvela.ini")));
}

TEST_F(Desktop, screenshots_of_the_five_settings_pages) {
    TVirtualDesktop Screen(TVirtualDesktop::thXEmbed);
    Bring(Screen);
    TCorvela Run(Screen);
    ASSERT_TRUE(Run.Logged("Runs in the system tray")) << Run.Log.toStdString();
    ASSERT_TRUE(WaitFor([&] { return !Screen.TrayIconWindow().isEmpty(); }));
    // Tray menu: Help, Download manager, Settings ▸ General Settings.
    RightClickTrayIcon(Screen, Screen.TrayIconWindow(), false);
    // Three Downs reach Settings, Right opens its submenu, and Return picks the submenu's first
    // entry.
    Screen.Tool("xdotool", {"sleep", "0.5", "key", "Down", "Down", "Down", "Right", "Return"});
    QStringList Windows;
    ASSERT_TRUE(WaitFor([&] {
        Windows = Screen.VisibleWindows(QStringLiteral("^Settings$"));
        return Windows.size() == 1;
    }));
    // The five pages in tab order: each is shot, then Ctrl+Tab moves the window to the next one;
    // the short pause lets the new page paint before its shot.
    for (const char* Page : {"general", "network", "formats", "proxy", "log"}) {
        Screen.Tool("xdotool", {"sleep", "0.4"});
        EXPECT_TRUE(Screen.Screenshot(Shots + "/settings-" + Page + ".png",
                                      Screen.FramedGeometry(Windows[0])));
        Screen.Tool("xdotool", {"windowactivate", "--sync", Windows[0], "key", "ctrl+Tab"});
    }
    // The log must show the capture stopped while the Settings window was open.
    EXPECT_TRUE(Run.Logged("Status: De-connected")) << "detection stops while it is shown";
}

TEST_F(Desktop, with_a_status_notifier_host_the_balloon_is_a_desktop_notification) {
    TVirtualDesktop Screen(TVirtualDesktop::thStatusNotifier);
    Bring(Screen);
    TCorvela First(Screen);
    ASSERT_TRUE(First.Logged("Runs in the system tray")) << First.Log.toStdString();
    // Asks the watcher over D-Bus for its registered items; the reply holds a quoted string once
    // at least one item, the program's, is registered.
    const auto Items = [&] {
        return Screen.Tool("dbus-send",
                           {"--session", "--print-reply", "--dest=org.kde.StatusNotifierWatcher",
                            "/StatusNotifierWatcher", "org.freedesktop.DBus.Properties.Get",
                            "string:org.kde.StatusNotifierWatcher",
                            "string:RegisteredStatusNotifierItems"});
    };
    ASSERT_TRUE(WaitFor([&] { return Items().contains("string \""); })) << Items().data();
    EXPECT_TRUE(WaitFor([&] {
        // Either the daemon's history already holds the balloon's text or a notification is on
        // screen now; both mean the message went to the daemon and not to a Qt balloon.
        return Screen.Tool("dunstctl", {"history"}).contains("continue to run in background") ||
               Screen.Tool("dunstctl", {"count", "displayed"}).trimmed() != "0";
    })) << "the balloon went to the notification daemon";
    Screen.Tool("xdotool", {"sleep", "0.5"});
    Screen.Screenshot(Shots + "/sni-notification.png", {780, 0, 500, 160});

    RightClickTrayIcon(Screen, Screen.TrayIconWindow(), true);
    // A longer pause than with XEmbed, giving the host time to build and show its menu before the
    // keys arrive.
    Screen.Tool("xdotool", {"sleep", "1", "key", "Down", "Down", "Return"});
    ASSERT_TRUE(WaitFor([&] { return MainWindows(Screen).size() == 1; }))
        << "the host's menu is the program's menu";
    Screen.Tool("xdotool",
                {"windowactivate", "--sync", MainWindows(Screen).first(), "key", "alt+F4"});
    ASSERT_TRUE(WaitFor([&] { return MainWindows(Screen).isEmpty(); }));
    // A left click on the same place in the host's bar is the host's activate request.
    const QRect Bar = Screen.Geometry(Screen.TrayIconWindow());
    Screen.Tool("xdotool", {"mousemove", QString::number(Bar.right() - 14),
                            QString::number(Bar.top() + 14), "click", "1"});
    EXPECT_TRUE(WaitFor([&] { return MainWindows(Screen).size() == 1; }))
        << "the host's activate opens the download manager, as a double click does";
    // A second start with a status notifier host still hands over and ends with 0.
    TCorvela Second(Screen);
    EXPECT_EQ(Second.Finished(), 0);
    // terminate sends SIGTERM; the first instance must still end with code 0.
    First.Process.terminate();
    EXPECT_EQ(First.Finished(), 0);
}

TEST_F(Desktop, without_a_tray_the_window_stays_reachable) {
    TVirtualDesktop Screen(TVirtualDesktop::thNone);
    Bring(Screen);
    TCorvela First(Screen);
    // Without a tray the program says so in its log and shows its window at once.
    ASSERT_TRUE(First.Logged("No system tray on this desktop")) << First.Log.toStdString();
    ASSERT_TRUE(WaitFor([&] { return MainWindows(Screen).size() == 1; })) << "shown at start";
    const QString Window = MainWindows(Screen).first();
    Screen.Tool("xdotool", {"windowactivate", "--sync", Window, "key", "alt+F4"});
    ASSERT_TRUE(WaitFor([&] { return MainWindows(Screen).isEmpty(); }));
    // WM_STATE Iconic means the window manager holds the window minimised, so the window stays
    // reachable from the desktop.
    EXPECT_TRUE(Screen.Tool("xprop", {"-id", Window, "WM_STATE"}).contains("Iconic"))
        << "minimised, not hidden";
    // The second start must bring the minimised window back, as it brings a hidden one forward
    // with a tray.
    TCorvela Second(Screen);
    EXPECT_EQ(Second.Finished(), 0);
    EXPECT_TRUE(WaitFor([&] { return MainWindows(Screen).size() == 1; }));
    First.Process.terminate();
    EXPECT_EQ(First.Finished(), 0) << "a termination signal ends it cleanly";
}
// Frames handed over on the capture thread and a read time-out of "as long as it takes" (what a
// damaged settings file once left behind): on a link that carries nothing, a termination signal
// still ends the program at once.
TEST_F(Desktop, a_termination_signal_ends_it_at_once_on_a_silent_link_whatever_the_capture_mode) {
    // Needs network namespaces; without them the reason is printed and the test skipped.
    if (const QString Why = TNetnsLab::Unavailable(); !Why.isEmpty())
        GTEST_SKIP() << Why.toStdString();
    TVirtualDesktop Screen(TVirtualDesktop::thXEmbed);
    Bring(Screen);
    TDesktopLab Lab;
    // Rewritten with the lab's adapter so the program captures on the desktop's side of the link.
    WriteSettings(Screen, Lab.Adapter());
    QSettings Store(Screen.Path("config/Corvela/Corvela.ini"), QSettings::IniFormat);
    Store.setValue("PcapThreadSafe", 0);
    Store.setValue("PcapTimeOut", 0);
    // Both values go in after WriteSettings so they are not overwritten, and sync puts them on
    // disk before the program starts and reads them.
    Store.sync();
    TCorvela Run(Screen, Lab.InDesk());
    // "connected" means capture is running on the silent link when the signal is sent.
    ASSERT_TRUE(Run.Logged("Status: connected")) << Run.Log.toStdString();
    QElapsedTimer Clock;
    Clock.start();
    Run.Process.terminate();
    // 10 000 ms bounds the wait; a program still capturing after that fails the check instead of
    // hanging the test.
    EXPECT_EQ(Run.Finished(10000), 0) << "still running 10 s after the signal";
    // The time is only printed, for comparison between runs; the check above holds the limit.
    std::printf("ended %lld ms after SIGTERM\n", Clock.elapsed());
}

TEST_F(Desktop, screenshots_of_the_download_manager_with_a_running_and_a_completed_download) {
    if (const QString Why = TNetnsLab::Unavailable(); !Why.isEmpty())
        GTEST_SKIP() << Why.toStdString();
    TVirtualDesktop Screen(TVirtualDesktop::thXEmbed);
    Bring(Screen);
    TDesktopLab Lab;
    // 600 000 random bytes: a small file that finishes quickly, marking the point where the large
    // one is fetched.
    ASSERT_TRUE(WriteRandomFile(Lab.Www("media/clip.mp4"), 600000));
    ASSERT_TRUE(WriteRandomFile(Lab.Www("trailer.mp4"), 40 * 1024 * 1024));
    ASSERT_TRUE(Lab.StartWeb());
    // Mode 1, every media downloaded without asking, as the line's comment says.
    WriteSettings(Screen, Lab.Adapter(), 1); // every media is downloaded at once

    TCorvela Run(Screen, Lab.InDesk());
    ASSERT_TRUE(Run.Logged("Status: connected")) << Run.Log.toStdString();
    Lab.Fetch({"http://198.51.100.1/media/clip.mp4"});
    // The small download completing shows the whole chain works before the screenshots are taken.
    ASSERT_TRUE(WaitFor([&] { return CompletedRecords(Screen) > 0; })) << "the small one finished";
    // curl gives up after one second; the program has already seen the request and fetches the
    // file on its own.
    Lab.Fetch({"--max-time", "1", "http://198.51.100.1/slow/trailer.mp4"});
    ASSERT_TRUE(WaitFor([&] { return MainWindows(Screen).size() == 1; }))
        << "a download brings the manager up";
    Screen.Tool("xdotool", {"sleep", "3"}); // the bar moves on
    const QString Window = MainWindows(Screen).first();
    const QRect Area = Screen.FramedGeometry(Window);
    EXPECT_TRUE(Screen.Screenshot(Shots + "/main-downloading.png", Area));
    Screen.Tool("xdotool", {"windowactivate", "--sync", Window, "key", "Down"});
    Screen.Tool("xdotool", {"sleep", "0.5"});
    EXPECT_TRUE(Screen.Screenshot(Shots + "/main-completed.png", Area));
    // 40 * 1024 * 1024 gives 41943040 bytes, the size the log must report; the first form asks for
    // the full URL on the same line, the second accepts the size alone.
    EXPECT_TRUE(Run.Log.contains("Media detected (41943040 Bytes): http://198.51.100.1/slow/"
                                 "trailer.mp4") ||
                Run.Logged("Media detected (41943040 Bytes)"));
}
TEST_F(Desktop, the_notification_flow_from_the_popup_to_the_completed_list) {
    if (const QString Why = TNetnsLab::Unavailable(); !Why.isEmpty())
        GTEST_SKIP() << Why.toStdString();
    TVirtualDesktop Screen(TVirtualDesktop::thXEmbed);
    Bring(Screen);
    TDesktopLab Lab;
    const QString Served = Lab.Www("media/clip.mp4");
    if (!MakeVideo(Served, 20))
        GTEST_SKIP() << "needs ffmpeg";
    ASSERT_TRUE(Lab.StartWeb());
    // Mode 0 shows a popup for each media instead of downloading it.
    WriteSettings(Screen, Lab.Adapter(), 0); // a popup for each media

    TCorvela Run(Screen, Lab.InDesk());
    ASSERT_TRUE(Run.Logged("Status: connected")) << Run.Log.toStdString();
    // The second start opens the download manager in the first and ends, so the manager is already
    // up when the popup arrives.
    TCorvela Second(Screen, Lab.InDesk()); // the download manager comes up
    EXPECT_EQ(Second.Finished(), 0);
    ASSERT_TRUE(WaitFor([&] { return MainWindows(Screen).size() == 1; }));
    Lab.Fetch({"http://198.51.100.1/media/clip.mp4"});
    ASSERT_TRUE(Run.Logged("Media detected (")) << Run.Log.toStdString();

    // Slid in at the right edge of the screen, three quarters of the way down. Read until it
    // rests there: on a loaded machine the server may still be applying the last steps of the
    // slide when the popup first reaches its full width.
    const QRect Designed(1280 - 240, 800 - 800 / 4, 241, 117);
    QStringList Popups;
    QRect Popup;
    EXPECT_TRUE(WaitFor([&] {
        Popups = Screen.VisibleWindows(QStringLiteral("^Media detected$"));
        Popup = Popups.size() == 1 ? Screen.Geometry(Popups[0]) : QRect();
        // Only the exact resting rectangle ends the wait; a popup still sliding, or two popups,
        // keep it polling.
        return Popup == Designed;
    })) << "the popup rests at "
        << Popup.x() << "," << Popup.y() << " " << Popup.width() << "x" << Popup.height();
    ASSERT_EQ(Popups.size(), 1);
    Screen.Tool("xdotool", {"sleep", "2"}); // the preview shows its first frames
    // Grows the shot 260 pixels left, 160 up and 20 down around the popup, to take in what is
    // shown beside it.
    const QRect Around = Popup.adjusted(-260, -160, 0, 20);
    EXPECT_TRUE(Screen.Screenshot(Shots + "/popup-preview.png", Around));
    // Click points are offsets from the popup's top-left corner, so they follow it wherever it
    // rests.
    const auto Click = [&](QPoint At) {
        Screen.Tool("xdotool", {"mousemove", QString::number(Popup.x() + At.x()),
                                QString::number(Popup.y() + At.y()), "click", "1"});
    };
    Click({193 + 8, 5 + 8}); // the information icon
    Screen.Tool("xdotool", {"sleep", "0.5"});
    EXPECT_TRUE(Screen.Screenshot(Shots + "/popup-information.png", Around));

    Click({132 + 48, 25 + 6 + 37}); // "Download now"
    QStringList Dialogs;
    ASSERT_TRUE(WaitFor([&] {
        Dialogs = Screen.VisibleWindows(QStringLiteral("^New Download$"));
        return Dialogs.size() == 1;
    }));
    Screen.Tool("xdotool", {"sleep", "0.5"});
    EXPECT_TRUE(Screen.Screenshot(Shots + "/save-to.png", Screen.FramedGeometry(Dialogs[0])));
    // The dialog has the keyboard, the manager behind it notwithstanding.
    Screen.Tool("xdotool", {"key", "ctrl+a", "type", "holiday"});
    Screen.Tool("xdotool", {"key", "Return"});

    // The name typed in the dialog, saved as an .mp4 in the dl folder of the desktop's home.
    const QString Saved = Screen.Path("dl/holiday.mp4");
    // 30 000 ms, longer than the default wait, for the whole download to complete.
    ASSERT_TRUE(WaitFor([&] { return CompletedRecords(Screen) > 0; }, 30000))
        << Run.Log.toStdString();
    QFile Got(Saved), Want(Served);
    ASSERT_TRUE(Got.open(QIODevice::ReadOnly) && Want.open(QIODevice::ReadOnly));
    // Compared with the file nginx served, not with any size figure, so any lost or changed byte
    // fails.
    EXPECT_TRUE(Got.readAll() == Want.readAll()) << "the download is byte-exact";
    EXPECT_TRUE(Screen.VisibleWindows(QStringLiteral("^Media detected$")).isEmpty())
        << "the popup slid out";
    ASSERT_TRUE(WaitFor([&] { return MainWindows(Screen).size() == 1; }));
    const QString Window = MainWindows(Screen).first();
    Screen.Tool("xdotool", {"windowactivate", "--sync", Window, "key", "Down"});
    Screen.Tool("xdotool", {"sleep", "0.5"});
    EXPECT_TRUE(
        Screen.Screenshot(Shots + "/main-after-download.png", Screen.FramedGeometry(Window)));
    QSettings Stored(Screen.Path("config/Corvela/Corvela.ini"), QSettings::IniFormat);
    // The folder chosen in the dialog must already be in the settings file while the program still
    // runs.
    EXPECT_EQ(Stored.value("dest_folder").toString(), Screen.Path("dl"))
        << "the folder of the dialog is stored at once";
}

// A completed and a failed download each raise a desktop notification: the completed one with
// "Open" and "Open folder", the failed one with its reason.
TEST_F(Desktop, a_completed_and_a_failed_download_each_raise_a_notification) {
    if (const QString Why = TNetnsLab::Unavailable(); !Why.isEmpty())
        GTEST_SKIP() << Why.toStdString();
    TVirtualDesktop Screen(TVirtualDesktop::thXEmbed);
    Bring(Screen);
    TDesktopLab Lab;
    ASSERT_TRUE(WriteRandomFile(Lab.Www("media/clip.mp4"), 600000));
    ASSERT_TRUE(WriteRandomFile(Lab.Www("gone.mp4"), 600000));
    ASSERT_TRUE(Lab.StartWeb());
    WriteSettings(Screen, Lab.Adapter(), 1); // every media is downloaded at once
    // Started before the program so no Notify call can come before the monitor is listening.
    QProcess Monitor; // what reaches the notification server, as the bus carries it
    // Ends the monitor with the test should an assertion return early.
    DiesWithTest(Monitor);
    Monitor.setProcessEnvironment(Screen.Environment());
    Monitor.start("dbus-monitor", {"--session", "interface='org.freedesktop.Notifications',"
                                                "member='Notify'"});
    ASSERT_TRUE(Monitor.waitForStarted());
    QByteArray Calls;
    // Each call waits up to 100 ms for output, appends whatever arrived to Calls and searches all
    // that was seen, so text split over reads is still found.
    const auto Seen = [&](const char* Text) {
        Monitor.waitForReadyRead(100);
        Calls += Monitor.readAllStandardOutput();
        return Calls.contains(Text);
    };

    TCorvela Run(Screen, Lab.InDesk());
    ASSERT_TRUE(Run.Logged("Status: connected")) << Run.Log.toStdString();
    Lab.Fetch({"http://198.51.100.1/media/clip.mp4"});
    ASSERT_TRUE(WaitFor([&] { return Seen("Download completed"); }, 30000))
        << Calls.data() << Run.Log.toStdString();
    // dbus-monitor prints strings in double quotes, so each action key and its label is searched
    // with its quotes.
    for (const char* Action : {"\"open\"", "\"Open\"", "\"folder\"", "\"Open folder\""})
        EXPECT_TRUE(Seen(Action)) << Action << Calls.data();
    Screen.Tool("xdotool", {"sleep", "0.5"});
    EXPECT_TRUE(Screen.Screenshot(Shots + "/notification-completed.png", {780, 0, 500, 160}));

    // Fetched with the header and path the lab expects; the test expects the program's own
    // download of it to fail with 404.
    Lab.Fetch({"-H", "X-Lab: 1", "http://198.51.100.1/lab-only/gone.mp4"});
    ASSERT_TRUE(WaitFor([&] { return Seen("Download failed"); }, 30000))
        << Calls.data() << Run.Log.toStdString();
    // The reason, 404, must be in the failure notification.
    EXPECT_TRUE(Seen("404")) << "the reason: " << Calls.data();
    Monitor.terminate();
    // The monitor is stopped and waited for so it does not outlive the test.
    Monitor.waitForFinished(5000);
}

// URLs given by hand: one to a second start ("corvela URL"), one typed into the "Add URL"
// dialog that Ctrl+N opens over the download manager; both downloaded byte-exact.
TEST_F(Desktop, a_url_given_by_hand_is_downloaded_from_a_second_start_or_the_dialog) {
    if (const QString Why = TNetnsLab::Unavailable(); !Why.isEmpty())
        GTEST_SKIP() << Why.toStdString();
    TVirtualDesktop Screen(TVirtualDesktop::thXEmbed);
    Bring(Screen);
    TDesktopLab Lab;
    ASSERT_TRUE(WriteRandomFile(Lab.Www("media/My Song.mp3"), 300000));
    ASSERT_TRUE(WriteRandomFile(Lab.Www("media/clip.mp4"), 500000));
    ASSERT_TRUE(Lab.StartWeb());
    WriteSettings(Screen, Lab.Adapter(), 0);
    TCorvela Run(Screen, Lab.InDesk());
    ASSERT_TRUE(Run.Logged("Status: connected")) << Run.Log.toStdString();
    const auto Completed = [&] { return CompletedRecords(Screen); };
    const auto Same = [&](const QString& Saved, const QString& Served) {
        // Compares the saved file under dl with the one served under media; a missing file on
        // either side gives false.
        QFile Got(Screen.Path("dl/" + Saved)), Want(Lab.Www("media/" + Served));
        return Got.open(QIODevice::ReadOnly) && Want.open(QIODevice::ReadOnly) &&
               Got.readAll() == Want.readAll();
    };

    // The URL is passed as an argument to a second start, which hands it to the running one and
    // ends.
    TCorvela Second(Screen, Lab.InDesk(), {"http://198.51.100.1/media/My%20Song.mp3"});
    EXPECT_EQ(Second.Finished(), 0);
    ASSERT_TRUE(WaitFor([&] { return Completed() == 1; }, 30000)) << Run.Log.toStdString();
    // The saved name has the %20 of the URL decoded to a space.
    EXPECT_TRUE(Same("My Song.mp3", "My Song.mp3")) << "named after the decoded URL";

    ASSERT_TRUE(WaitFor([&] { return MainWindows(Screen).size() == 1; }));
    Screen.Tool("xdotool",
                {"windowactivate", "--sync", MainWindows(Screen).first(), "key", "ctrl+n"});
    QStringList Dialogs;
    ASSERT_TRUE(WaitFor([&] {
        Dialogs = Screen.VisibleWindows(QStringLiteral("^Add URL$"));
        return Dialogs.size() == 1;
    }));
    Screen.Tool("xdotool", {"type", "http://198.51.100.1/media/clip.mp4"});
    Screen.Tool("xdotool", {"sleep", "0.3"});
    EXPECT_TRUE(Screen.Screenshot(Shots + "/add-url.png", Screen.FramedGeometry(Dialogs[0])));
    Screen.Tool("xdotool", {"key", "Return"});
    // Count 2: the earlier download plus this one.
    ASSERT_TRUE(WaitFor([&] { return Completed() == 2; }, 30000)) << Run.Log.toStdString();
    EXPECT_TRUE(Same("clip.mp4", "clip.mp4"));
}

// A popup whose preview comes at 20 KB/s, then one whose server sends the headers and next to
// nothing: the popup's close box takes it away while the preview waits, and the tray menu's Exit
// ends the program while another preview waits.
TEST_F(Desktop, a_slow_or_stalling_preview_leaves_the_close_box_and_exit_working) {
    if (const QString Why = TNetnsLab::Unavailable(); !Why.isEmpty())
        GTEST_SKIP() << Why.toStdString();
    TVirtualDesktop Screen(TVirtualDesktop::thXEmbed);
    Bring(Screen);
    TDesktopLab Lab;
    if (!MakeVideo(Lab.Www("media/long.mp4"), 60))
        GTEST_SKIP() << "needs ffmpeg";
    ASSERT_TRUE(Lab.StartWeb());
    WriteSettings(Screen, Lab.Adapter(), 0); // a popup for each media
    TCorvela Run(Screen, Lab.InDesk());
    ASSERT_TRUE(Run.Logged("Status: connected")) << Run.Log.toStdString();
    ASSERT_TRUE(WaitFor([&] { return !Screen.TrayIconWindow().isEmpty(); }));
    const auto PopupShown = [&] {
        const QStringList Popups = Screen.VisibleWindows(QStringLiteral("^Media detected$"));
        // Width 241 is the popup's full width, so a popup still sliding in does not yet count as
        // shown.
        return Popups.size() == 1 && Screen.Geometry(Popups[0]).width() == 241;
    };

    // The popup is closed on the trickling preview first, then on the stalling one.
    for (const char* Where : {"trickle", "stall"}) {
        SCOPED_TRACE(Where);
        Lab.Fetch(
            {"--max-time", "1",
             QStringLiteral("http://198.51.100.1/%1/media/long.mp4").arg(QLatin1String(Where))});
        ASSERT_TRUE(WaitFor(PopupShown)) << Run.Log.toStdString();
        const QRect Popup =
            Screen.Geometry(Screen.VisibleWindows(QStringLiteral("^Media detected$"))[0]);
        // The close box, at its offset inside the popup.
        Screen.Tool("xdotool", {"mousemove", QString::number(Popup.x() + 217 + 8),
                                QString::number(Popup.y() + 5 + 8), "click", "1"});
        EXPECT_TRUE(WaitFor([&] {
            return Screen.VisibleWindows(QStringLiteral("^Media detected$")).isEmpty();
        })) << "the close box took the popup away";
    }

    // The query makes the URL differ from the stalling one just closed.
    Lab.Fetch({"--max-time", "1", "http://198.51.100.1/stall/media/long.mp4?again"});
    ASSERT_TRUE(WaitFor(PopupShown)) << Run.Log.toStdString();
    RightClickTrayIcon(Screen, Screen.TrayIconWindow(), false);
    // The popup stays open with its preview waiting while Exit is chosen.
    Screen.Tool("xdotool", {"sleep", "0.5", "key", "Up", "Return"}); // "Exit", the last item
    EXPECT_EQ(Run.Finished(), 0) << "Exit ended the program";
}

// What the program holds open at one moment: all its descriptors, and the distinct files of the
// download folder (one per running download; a queued one has not opened its file yet).
struct TOpenFiles {
    // Every entry under /proc/PID/fd, whatever it points to.
    qsizetype Descriptors = 0;
    // Distinct paths in the download folder: a file opened twice counts once.
    qsizetype Downloads = 0;
};
TOpenFiles OpenFiles(qint64 Pid, const QString& Folder) {
    TOpenFiles Open;
    QSet<QString> Files;
    const QDir Fds(QStringLiteral("/proc/%1/fd").arg(Pid));
    for (const QString& Fd :
         Fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot)) {
        ++Open.Descriptors;
        // readlink does not end the text with a zero, so only the returned Length bytes are read.
        char Target[4096];
        const ssize_t Length =
            readlink(Fds.filePath(Fd).toLocal8Bit().constData(), Target, sizeof Target);
        // On failure readlink returns -1, clamped to 0; the empty path never starts with a
        // non-empty Folder, so the descriptor is counted but not as a download.
        if (const QString File = QString::fromLocal8Bit(Target, qMax<ssize_t>(Length, 0));
            File.startsWith(Folder))
            Files.insert(File);
    }
    Open.Downloads = Files.size();
    return Open;
}

// A hundred media at once in automatic mode. With "Downloads at once" = 5 no more than five
// files are written at a time, the others wait "Queued"; with no limit, under the common
// descriptor limit of 1 024, the program keeps within it. Every file byte-exact both times.
TEST_F(Desktop, a_hundred_media_at_once_wait_their_turn_within_the_descriptor_limit) {
    if (const QString Why = TNetnsLab::Unavailable(); !Why.isEmpty())
        GTEST_SKIP() << Why.toStdString();
    TVirtualDesktop Screen(TVirtualDesktop::thXEmbed);
    Bring(Screen);
    TDesktopLab Lab;
    constexpr int Media = 100;
    // -Z with --parallel-immediate and --parallel-max 100 makes curl open all hundred transfers
    // together; each is cut off after 2 s.
    QStringList Fetch = {"curl",           "-s",  "-Z",         "--parallel-immediate",
                         "--parallel-max", "100", "--max-time", "2"};
    for (int I = 0; I < Media; ++I) {
        // Zero-padded to three digits: I = 7 gives m007.mp4.
        const QString Name = QStringLiteral("m%1.mp4").arg(I, 3, 10, QLatin1Char('0'));
        // The sizes are 1000000 + I, so no two files are equal and a mix-up between them fails the
        // byte check.
        ASSERT_TRUE(WriteRandomFile(Lab.Www("media/" + Name), 1000000 + I));
        Fetch << "http://198.51.100.1/crawl/media/" + Name << "-o"
              << "/dev/null";
    }
    ASSERT_TRUE(Lab.StartWeb());
    // Returns the first file that is missing or differs, or an empty string when all hundred
    // match.
    const auto AllSaved = [&] {
        for (int I = 0; I < Media; ++I) {
            const QString Name = QStringLiteral("m%1.mp4").arg(I, 3, 10, QLatin1Char('0'));
            QFile Got(Screen.Path("dl/" + Name)), Want(Lab.Www("media/" + Name));
            if (!Got.open(QIODevice::ReadOnly) || !Want.open(QIODevice::ReadOnly) ||
                Got.readAll() != Want.readAll())
                return Name;
        }
        return QString();
    };

    // Five at once, then 0, which the messages below treat as no limit.
    for (const int AtOnce : {5, 0}) {
        SCOPED_TRACE(AtOnce ? "five at once" : "no limit");
        // Both folders are cleared so the second round's counts and files start from nothing.
        QDir(Screen.Path("dl")).removeRecursively();
        QDir(Screen.Path("data/Corvela/completed")).removeRecursively();
        WriteSettings(Screen, Lab.Adapter(), 1);
        // The temporary QSettings writes on destruction at the end of this statement, before the
        // program starts.
        QSettings(Screen.Path("config/Corvela/Corvela.ini"), QSettings::IniFormat)
            .setValue("downloads_at_once", AtOnce);
        // prlimit caps the program at 1024 descriptors, soft and hard, so its own limit is the one
        // under test.
        TCorvela Run(Screen, Lab.InDesk() + QStringList{"prlimit", "--nofile=1024:1024"});
        ASSERT_TRUE(Run.Logged("Status: connected")) << Run.Log.toStdString();
        QProcess Browsing;
        Browsing.start(QStringLiteral("ip"), QStringList{"netns", "exec", Lab.Desk} + Fetch);
        DiesWithTest(Browsing);
        TOpenFiles Most;
        // Starts true in the round without a limit, so the queue screenshot is taken only with
        // five at once.
        bool ShotTaken = AtOnce == 0;
        ASSERT_TRUE(WaitFor(
            [&] {
                Run.Collect();
                // The peaks below are sampled on each poll, so a short burst between two polls
                // goes unseen.
                const TOpenFiles Now = OpenFiles(Run.Process.processId(), Screen.Path("dl/"));
                Most.Descriptors = qMax(Most.Descriptors, Now.Descriptors);
                Most.Downloads = qMax(Most.Downloads, Now.Downloads);
                // The shot is taken at a moment when exactly five files are being written.
                if (!ShotTaken && MainWindows(Screen).size() == 1 && Now.Downloads == 5) {
                    const QString Window = MainWindows(Screen).first();
                    ShotTaken =
                        Screen.Screenshot(Shots + "/main-queue.png", Screen.FramedGeometry(Window));
                }
                return CompletedRecords(Screen) == Media;
            },
            180000))
            << CompletedRecords(Screen) << " completed\n"
            << Run.Log.toStdString();
        Browsing.waitForFinished(10000);
        // Waiting for curl first lets its transfers end before every file is compared byte by
        // byte.
        EXPECT_EQ(AllSaved(), QString()) << "this one is not byte-exact";
        std::printf("downloads at once %d: at most %lld files written at a time, %lld "
                    "descriptors open\n",
                    AtOnce, qlonglong(Most.Downloads), qlonglong(Most.Descriptors));
        EXPECT_LT(Most.Descriptors, 1024);
        if (AtOnce) {
            // Equal to the limit: never more than five at once, and five reached.
            EXPECT_EQ(Most.Downloads, AtOnce);
            EXPECT_TRUE(ShotTaken);
        } else {
            EXPECT_GT(Most.Downloads, 5) << "without a limit more run at once";
            // (1024 - 256) / 12 is 64, the most downloads allowed to write at once without a
            // limit.
            EXPECT_LE(Most.Downloads, (1024 - 256) / 12) << "the bound of the descriptor room";
        }
        // No download may fail in either round, queued or not.
        EXPECT_FALSE(Run.Log.contains("Download failed")) << Run.Log.toStdString();
    }
}
} // namespace
