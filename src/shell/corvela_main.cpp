// corvela: the tray program.
#include "gui/single_instance.h"
#include "gui/tray_program.h"
#include "platform/interrupt_signal.h"

#include <QApplication>
#include <cstdio>

namespace {
// Windows cannot place themselves under Wayland; through XWayland the popup can. Without any
// display Qt would abort, so the program says what is missing instead.
bool ChooseWindowSystem() {
    const bool X11 = !qEnvironmentVariableIsEmpty("DISPLAY");
    const bool Wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    const QByteArray Chosen = qgetenv("QT_QPA_PLATFORM");
    if (Chosen.isEmpty() && X11)
        qputenv("QT_QPA_PLATFORM", "xcb");
    if (Chosen.isEmpty() ? (X11 || Wayland) : (Chosen != "xcb" || X11))
        return true;
    std::fputs("corvela: no desktop to show the windows on (DISPLAY is not set); "
               "corvela-cli watch runs without one\n",
               stderr);
    return false;
}
} // namespace

int main(int argc, char* argv[]) {
    if (!ChooseWindowSystem())
        return 1;
    QApplication Qt(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvela"));
    QApplication::setApplicationVersion(QStringLiteral(CORVELA_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("corvela"));
    QApplication::setQuitOnLastWindowClosed(false);

    // Before anything is created or read: a later start only brings the running one forward.
    TSingleInstance Guard;
    if (Guard.Claim() == TSingleInstance::clLater)
        return 0;

    TTrayProgram Program;
    QObject::connect(&Guard, &TSingleInstance::Activated, &Program, &TTrayProgram::BringForward);
    TInterruptSignal Interrupt([] { QCoreApplication::exit(0); });
    Program.Start();
    return QApplication::exec();
}
