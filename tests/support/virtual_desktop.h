#pragma once

#include <QByteArray>
#include <QList>
#include <QProcess>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

// A desktop of the test's own: Xvfb, a private session bus, openbox, one kind of tray host and a
// notification daemon, with HOME and the XDG folders inside the test's folder. Every program it
// starts is stopped by its own process when the desktop goes, and dies with the test if the test
// dies first.
class TVirtualDesktop {
public:
    enum TTrayHost { thNone, thXEmbed, thStatusNotifier };

    explicit TVirtualDesktop(TTrayHost Tray);
    ~TVirtualDesktop();
    TVirtualDesktop(const TVirtualDesktop&) = delete;
    TVirtualDesktop& operator=(const TVirtualDesktop&) = delete;

    // Empty when the desktop is up, else what is missing.
    QString Unavailable() const { return Why; }
    // What a program on this desktop runs with (QT_QPA_PLATFORM=xcb included).
    QProcessEnvironment Environment() const;
    QString Path(const QString& Name) const { return Dir.filePath(Name); }

    // Runs a tool on this desktop and returns its standard output; Status gets its exit status.
    QByteArray Tool(const QString& Program, const QStringList& Arguments,
                    int* Status = nullptr) const;
    // The visible top-level windows whose name matches Pattern (xdotool's search), as ids.
    QStringList VisibleWindows(const QString& Pattern) const;
    QRect Geometry(const QString& Window) const;
    // The same with the window manager's frame around it.
    QRect FramedGeometry(const QString& Window) const;
    // The tray host's window that holds the program's icon (XEmbed), or the host's bar (SNI).
    QString TrayIconWindow() const;
    // Saves the screen (or Area of it) as PNG.
    bool Screenshot(const QString& File, const QRect& Area = {}) const;

private:
    bool Start(const QString& Program, const QStringList& Arguments,
               const std::function<bool()>& Ready);
    bool HasBusName(const QString& Name) const;

    QTemporaryDir Dir;
    QString Display;
    QList<std::shared_ptr<QProcess>> Parts;
    TTrayHost Tray;
    QString Why;
};

// Polls Done every 50 ms until it holds or Ms pass; whether it holds.
bool WaitFor(const std::function<bool()>& Done, int Ms = 10000);
