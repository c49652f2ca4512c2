/*
 * Runs the built corvela binary as a child of the test, inside the virtual desktop's environment,
 * and gathers the activity log that it writes on standard error. The constructor starts it,
 * optionally through a wrapping command. Logged and Finished poll or wait on it, and the
 * destructor stops it if it is still running. Alongside this are helpers that write the settings
 * file for a run and find the loopback adapter.
 */
#include "support/corvela_run.h"

#include "capture/snoop.h"
#include "support/child_process.h"

#include <QElapsedTimer>
#include <QSettings>

TCorvela::TCorvela(const TVirtualDesktop& Desktop, QStringList Before,
                   const QStringList& Arguments) {
    DiesWithTest(Process);
    QProcessEnvironment Env = Desktop.Environment();
    Env.insert("CORVELA_WEB_HOST", "http://127.0.0.1:1"); // the update check stays here
    Process.setProcessEnvironment(Env);
    // Makes waitForReadyRead watch the log on standard error.
    Process.setReadChannel(QProcess::StandardError);
    if (Before.isEmpty()) {
        Process.start(Program, Arguments);
    } else {
        // Through a wrapper, the environment is passed as env NAME=VALUE arguments;
        // {"ip","netns","exec","ns"} starts "ip" with "netns exec ns env NAME=VALUE... corvela
        // args".
        Before << "env";
        for (const QString& Name : Env.keys())
            Before << Name + u'=' + Env.value(Name);
        Process.start(Before.takeFirst(), Before << Program << Arguments);
    }
}

TCorvela::~TCorvela() {
    // Asks politely first and waits 5 s, then kills and waits up to 2 s more.
    if (Process.state() != QProcess::NotRunning) {
        Process.terminate();
        if (!Process.waitForFinished(5000))
            Process.kill();
        Process.waitForFinished(2000);
    }
}

void TCorvela::Collect() {
    // A zero timeout lets QProcess pull pending pipe data without blocking.
    Process.waitForReadyRead(0);
    Log += QString::fromLocal8Bit(Process.readAllStandardError());
}

bool TCorvela::Logged(const QString& Text, int Ms) {
    QElapsedTimer Clock;
    Clock.start();
    for (;;) {
        Collect();
        // Text has to open the log or follow a newline, so it must start a line rather than sit
        // inside one.
        if (Log.startsWith(Text) || Log.contains(u'\n' + Text))
            return true;
        if (Clock.elapsed() > Ms)
            return false;
        Process.waitForReadyRead(100);
    }
}

int TCorvela::Finished(int Ms) {
    if (!Process.waitForFinished(Ms))
        return -1;
    // A crash gives -1, the same as still running.
    return Process.exitStatus() == QProcess::NormalExit ? Process.exitCode() : -1;
}

void WriteSettings(const TVirtualDesktop& Desktop, int AdapterIndex, int NotificationType) {
    QSettings Store(Desktop.Path("config/Corvela/Corvela.ini"), QSettings::IniFormat);
    Store.setValue("AdapterIndex", AdapterIndex);
    Store.setValue("NotificationType", NotificationType);
    Store.setValue("startup", 0);
    Store.setValue("min_file_size", 100);
    Store.setValue("dest_folder", Desktop.Path("dl"));
    Store.sync();
}

int LoopbackIndex() {
    TSnoopTCPData Probe;
    // -1 when no adapter is named "lo".
    return int(Probe.AdapterNames().indexOf(QStringLiteral("lo")));
}
