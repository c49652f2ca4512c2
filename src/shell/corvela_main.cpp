// corvela: the tray program.
#include "app/single_instance.h"
#include "gui/tray_program.h"
#include "platform/interrupt_signal.h"

#include <QApplication>
#include <cstdio>
#include <cstring>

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

// --version and --help are answered without a desktop; -1 for anything else.
int AnswerOption(int argc, char* argv[]) {
    if (argc != 2)
        return -1;
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("corvela %s\n", CORVELA_VERSION);
        return 0;
    }
    if (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0) {
        std::puts("Usage: corvela [--version | --help | URL...]\n\n"
                  "The tray program: detects the media that programs fetch over HTTP on the "
                  "Internet adapter and offers to download them. A second start brings the "
                  "running one's download manager forward, and hands it the URLs given to "
                  "download. corvela-cli runs without a desktop.");
        return 0;
    }
    return -1;
}
} // namespace

int main(int argc, char* argv[]) {
    if (const int Answered = AnswerOption(argc, argv); Answered >= 0)
        return Answered;
    if (!ChooseWindowSystem())
        return 1;
    QApplication Qt(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Corvela"));
    QApplication::setApplicationVersion(QStringLiteral(CORVELA_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral("example.corvela.Corvela"));
    QApplication::setQuitOnLastWindowClosed(false);

    // Before anything is created or read: a later start only hands its URLs to the running one
    // and brings it forward.
    const QStringList Urls = QApplication::arguments().mid(1);
    TSingleInstance Guard;
    if (Guard.Claim(Urls) == TSingleInstance::clLater)
        return 0;

    TTrayProgram Program;
    QObject::connect(&Guard, &TSingleInstance::Activated, &Program, &TTrayProgram::BringForward);
    Program.App->ServeInstanceRequests(Guard);
    TInterruptSignal Interrupt([] { QCoreApplication::exit(0); });
    Program.Start();
    for (const QString& Url : Urls)
        Program.App->AddUrl(Url);
    return QApplication::exec();
}
