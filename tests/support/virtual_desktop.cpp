/*
 * Stands up a private X desktop for tests and queries it through command-line tools. The
 * constructor checks that the needed programs exist, makes the home and XDG folders, then starts
 * Xvfb and each desktop program in turn, each after the previous is ready. The first failure is
 * left in Why and nothing after it starts. Every process is kept in Parts and stopped newest first
 * by the destructor, and each query runs a tool with the same environment.
 */
#include "support/virtual_desktop.h"

#include "support/child_process.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>

// Done is checked before each sleep, so a condition already true returns at once; the deadline can
// overrun Ms by one 50 ms sleep plus a call to Done.
bool WaitFor(const std::function<bool()>& Done, int Ms) {
    QElapsedTimer Clock;
    Clock.start();
    while (!Done()) {
        if (Clock.elapsed() > Ms)
            return false;
        QThread::msleep(50);
    }
    return true;
}

TVirtualDesktop::TVirtualDesktop(TTrayHost Tray) : Tray(Tray) {
    QStringList Needed = {"Xvfb",    "dbus-daemon", "dbus-send", "openbox", "dunst",
                          "xdotool", "xwininfo",    "xprop",     "import"};
    if (Tray == thXEmbed)
        Needed << "trayer";
    if (Tray == thStatusNotifier)
        Needed << "status-notifier-watcher"
               << "gtk-sni-tray-standalone";
    for (const QString& Program : Needed)
        if (QStandardPaths::findExecutable(Program).isEmpty()) {
            Why = "needs " + Program;
            return;
        }
    for (const char* Folder : {"home", "run", "cache", "config", "data"})
        QDir(Dir.path()).mkpath(QString::fromLatin1(Folder));
    QFile::setPermissions(Path("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // Xvfb picks a free display itself and names it on standard output.
    auto X = std::make_shared<QProcess>();
    DiesWithTest(*X);
    X->setProcessEnvironment(Environment());
    // -displayfd 1 makes Xvfb write the display number it chose to standard output; -noreset keeps
    // it from resetting when its last client leaves.
    X->start(QStringLiteral("Xvfb"),
             {"-displayfd", "1", "-screen", "0", "1280x800x24", "-nolisten", "tcp", "-noreset"});
    Parts.append(X);
    if (!X->waitForReadyRead(10000)) {
        Why = QStringLiteral("Xvfb did not start");
        return;
    }
    // The number gets a colon in front, so 99 becomes ":99", and Environment hands it to every
    // later program as DISPLAY.
    Display = u':' + QString::fromLatin1(X->readAllStandardOutput().trimmed());
    const QString Bus = QStringLiteral("unix:path=") + Path("bus");
    // The && chain starts programs strictly in order and stops at the first failure. A tray clause
    // is true without starting anything when its kind was not asked for. Readiness means the bus
    // socket file exists, openbox has set _NET_SUPPORTING_WM_CHECK, trayer's panel is in the
    // window tree, the watcher and dunst own their bus names, and the bar window can be found.
    const bool Up =
        Start("dbus-daemon", {"--session", "--nofork", "--address=" + Bus},
              [this] { return QFile::exists(Path("bus")); }) &&
        Start("openbox", {"--sm-disable"},
              [this] {
                  return Tool("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("#");
              }) &&
        (Tray != thXEmbed ||
         Start("trayer",
               {"--edge", "top", "--align", "right", "--widthtype", "request", "--height", "32",
                "--SetDockType", "true", "--transparent", "false"},
               [this] {
                   return Tool("xwininfo", {"-root", "-tree"}).contains("\"panel\"");
               })) &&
        (Tray != thStatusNotifier ||
         (Start("status-notifier-watcher", {},
                [this] { return HasBusName("org.kde.StatusNotifierWatcher"); }) &&
          Start("gtk-sni-tray-standalone", {"--top", "--end", "--size", "30"},
                [this] {
                    return !Tool("xdotool", {"search", "--classname", "gtk-sni-tray-standalone"})
                                .isEmpty();
                }))) &&
        Start("dunst", {}, [this] { return HasBusName("org.freedesktop.Notifications"); });
    if (!Up && Why.isEmpty())
        Why = QStringLiteral("the desktop did not come up");
}

TVirtualDesktop::~TVirtualDesktop() {
    // Reverse order stops the later programs, which use the bus and X server, before those. Each
    // gets terminate and three seconds, then kill and two more.
    for (auto Part = Parts.rbegin(); Part != Parts.rend(); ++Part) {
        (*Part)->terminate();
        if (!(*Part)->waitForFinished(3000)) {
            (*Part)->kill();
            (*Part)->waitForFinished(2000);
        }
    }
}

QProcessEnvironment TVirtualDesktop::Environment() const {
    // Starts from the test's own environment, so PATH and the rest are inherited; the host's
    // Wayland display and login session id are removed below.
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.insert("HOME", Path("home"));
    Env.insert("XDG_RUNTIME_DIR", Path("run"));
    Env.insert("XDG_CACHE_HOME", Path("cache"));
    Env.insert("XDG_CONFIG_HOME", Path("config"));
    Env.insert("XDG_DATA_HOME", Path("data"));
    Env.insert("NO_AT_BRIDGE", "1");
    Env.insert("QT_QPA_PLATFORM", "xcb");
    Env.insert("DBUS_SESSION_BUS_ADDRESS", QStringLiteral("unix:path=") + Path("bus"));
    Env.remove("WAYLAND_DISPLAY");
    Env.remove("XDG_SESSION_ID");
    if (!Display.isEmpty())
        Env.insert("DISPLAY", Display);
    return Env;
}

bool TVirtualDesktop::Start(const QString& Program, const QStringList& Arguments,
                            const std::function<bool()>& Ready) {
    auto Part = std::make_shared<QProcess>();
    DiesWithTest(*Part);
    Part->setProcessEnvironment(Environment());
    Part->setStandardOutputFile(Path(Program + ".log"));
    Part->setStandardErrorFile(Path(Program + ".log"), QIODevice::Append);
    Part->start(Program, Arguments);
    // The process joins Parts before the checks, so one that never became ready is still stopped
    // by the destructor.
    Parts.append(Part);
    // Five seconds to launch, then up to fifteen for Ready, polled every 50 ms.
    if (!Part->waitForStarted(5000) || !WaitFor(Ready, 15000)) {
        Why = Program + QStringLiteral(" did not come up");
        return false;
    }
    return true;
}

QByteArray TVirtualDesktop::Tool(const QString& Program, const QStringList& Arguments,
                                 int* Status) const {
    QProcess P;
    DiesWithTest(P);
    P.setProcessEnvironment(Environment());
    P.start(Program, Arguments);
    // Status becomes -1 when the tool crashed, else its exit code.
    P.waitForFinished(15000);
    if (Status)
        *Status = P.exitStatus() == QProcess::NormalExit ? P.exitCode() : -1;
    return P.readAllStandardOutput();
}

bool TVirtualDesktop::HasBusName(const QString& Name) const {
    return Tool("dbus-send",
                {"--session", "--print-reply", "--dest=org.freedesktop.DBus",
                 "/org/freedesktop/DBus", "org.freedesktop.DBus.NameHasOwner", "string:" + Name})
        .contains("boolean true");
}

QStringList TVirtualDesktop::VisibleWindows(const QString& Pattern) const {
    return QString::fromLatin1(Tool("xdotool", {"search", "--onlyvisible", "--name", Pattern}))
        .split(u'\n', Qt::SkipEmptyParts);
}

// xwininfo's absolute position (xdotool counts the frame's offset twice once a window
// manager has framed the window).
QRect TVirtualDesktop::Geometry(const QString& Window) const {
    const QString Text = QString::fromLatin1(Tool("xwininfo", {"-id", Window}));
    // Each label is followed by a colon, whitespace and a possibly negative integer; an absent
    // label reads as -1, and a missing width or height gives a null rect.
    const auto Number = [&Text](const char* Label) {
        const auto Found =
            QRegularExpression(QLatin1String(Label) + QStringLiteral(":\\s+(-?\\d+)")).match(Text);
        return Found.hasMatch() ? Found.captured(1).toInt() : -1;
    };
    const int Width = Number("Width"), Height = Number("Height");
    if (Width < 0 || Height < 0)
        return {};
    return {Number("Absolute upper-left X"), Number("Absolute upper-left Y"), Width, Height};
}

QRect TVirtualDesktop::FramedGeometry(const QString& Window) const {
    // _NET_FRAME_EXTENTS(CARDINAL) = left, right, top, bottom
    const QString Text =
        QString::fromLatin1(Tool("xprop", {"-id", Window, "_NET_FRAME_EXTENTS"})).section(u'=', 1);
    // xprop prints e.g. "_NET_FRAME_EXTENTS(CARDINAL) = 1, 1, 20, 4". A client at (100,200)
    // 640x360 becomes (99,180) 642x384. Without the property there are not four parts, and the
    // unframed client is returned.
    const QStringList Extents = Text.split(u',', Qt::SkipEmptyParts);
    const QRect Client = Geometry(Window);
    if (Extents.size() != 4)
        return Client;
    return Client.adjusted(-Extents[0].trimmed().toInt(), -Extents[2].trimmed().toInt(),
                           Extents[1].trimmed().toInt(), Extents[3].trimmed().toInt());
}

QString TVirtualDesktop::TrayIconWindow() const {
    if (Tray == thStatusNotifier)
        return QString::fromLatin1(Tool("xdotool", {"search", "--onlyvisible", "--classname",
                                                    "gtk-sni-tray-standalone"}))
            .section(u'\n', 0, 0);
    // XEmbed: the program's own window somewhere inside the tray's panel.
    const QStringList Tree = QString::fromLatin1(Tool("xwininfo", {"-root", "-tree"})).split(u'\n');
    // Depth counts leading spaces, which xwininfo uses for nesting. The inner loop walks only
    // lines deeper than the panel's, its descendants, and returns the window id leading the first
    // line with the program's class.
    const auto Depth = [](const QString& Line) { return Line.size() - Line.trimmed().size(); };
    for (qsizetype Panel = 0; Panel < Tree.size(); ++Panel) {
        if (!Tree[Panel].contains(QLatin1String("(\"panel\" \"trayer\")")))
            continue;
        for (qsizetype Line = Panel + 1;
             Line < Tree.size() && Depth(Tree[Line]) > Depth(Tree[Panel]); ++Line)
            if (Tree[Line].contains(QLatin1String("(\"corvela\"")))
                return Tree[Line].trimmed().section(u' ', 0, 0);
    }
    return {};
}

bool TVirtualDesktop::Screenshot(const QString& File, const QRect& Area) const {
    QDir().mkpath(QFileInfo(File).path());
    QStringList Arguments = {"-window", "root"};
    // An invalid Area, the default, captures the whole root window; otherwise -crop gets
    // WIDTHxHEIGHT+X+Y, e.g. 200x100+10+20.
    if (Area.isValid())
        Arguments << "-crop"
                  << QStringLiteral("%1x%2+%3+%4")
                         .arg(Area.width())
                         .arg(Area.height())
                         .arg(Area.x())
                         .arg(Area.y());
    int Status = -1;
    Tool("import", Arguments << File, &Status);
    return Status == 0;
}
