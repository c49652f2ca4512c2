/*
 * Dispatches corvela-cli's first argument to one subcommand runner and returns that runner's
 * status as the process's own. A browser launch is recognised before anything is removed from the
 * argument list, so the native host sees the browser's arguments exactly as given. Help and
 * version are answered without running a command. Each runner gets the list without the command
 * word, with its first entry extended to name the command.
 */
#include "app/browser_report.h"
#include "shell/cli_browser_setup.h"
#include "shell/cli_get.h"
#include "shell/cli_native_host.h"
#include "shell/cli_read.h"
#include "shell/cli_selfcheck.h"
#include "shell/cli_watch.h"
#include "platform/descriptor_limit.h"

#include <QCoreApplication>
#include <QTextStream>

namespace {
// Asked-for help goes to standard output with status 0; a usage error goes to standard error with
// the given status, 2 at both call sites here.
int Usage(int Status) {
    QTextStream(Status == 0 ? stdout : stderr)
        << "Usage: corvela-cli COMMAND [OPTIONS]\n\n"
           "Commands:\n"
           "  get         download a URL as parallel byte ranges, with pause and resume\n"
           "  read        run the media detection over a capture file\n"
           "  watch       detect (and download) media on the live adapter\n"
           "  selfcheck   load the settings and formats.ini, run one exchange through the "
           "detection\n"
           "  native-host the browser extension's native-messaging host (the browser starts it)\n"
           "  browser-setup\n"
           "              let the browsers start native-host for Corvela's extension\n\n"
           "corvela-cli COMMAND --help tells more.\n";
    return Status;
}
} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication App(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("corvela-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral(CORVELA_VERSION));
    QStringList Arguments = QCoreApplication::arguments();
    if (Arguments.size() < 2)
        return Usage(2);
    // A browser starting its native-messaging host passes its own arguments.
    if (IsBrowserLaunch(Arguments[1]))
        return RunNativeHost(Arguments);
    const QString Command = Arguments.takeAt(1);
    if (Command == QLatin1String("--help") || Command == QLatin1String("-h"))
        return Usage(0);
    if (Command == QLatin1String("--version")) {
        QTextStream(stdout) << "corvela-cli " << CORVELA_VERSION << '\n';
        return 0;
    }
    // For example, ["/usr/bin/corvela-cli", "get", "URL"] becomes ["/usr/bin/corvela-cli get",
    // "URL"], so URL is the runner's first positional argument.
    Arguments[0] += u' ' + Command;
    // Raised only once a command is about to run, not for help, version or a browser launch.
    RaiseDescriptorLimit();
    if (Command == QLatin1String("get"))
        return RunGet(Arguments);
    if (Command == QLatin1String("read"))
        return RunRead(Arguments);
    if (Command == QLatin1String("watch"))
        return RunWatch(Arguments);
    if (Command == QLatin1String("selfcheck"))
        return RunSelfCheck(Arguments);
    if (Command == QLatin1String("native-host"))
        return RunNativeHost(Arguments);
    if (Command == QLatin1String("browser-setup"))
        return RunBrowserSetup(Arguments);
    QTextStream(stderr) << "corvela-cli: unknown command " << Command << '\n';
    return Usage(2);
}
