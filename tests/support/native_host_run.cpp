/*
 * Runs the command-line host as a child process, feeds it the whole input stream and waits for it
 * under a local event loop, then decodes its framed replies into answer strings and ids.
 */
#include "support/native_host_run.h"

#include "support/child_process.h"

#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTimer>
#include <QtEndian>

THostRun RunNativeHost(const QStringList& Arguments, const QByteArray& Stream,
                       const QProcessEnvironment& Env, const QString& Cli) {
    QProcess Process;
    DiesWithTest(Process);
    Process.setProcessEnvironment(Env);
    Process.start(Cli, Arguments);
    Process.write(Stream);
    // Closing input gives the host end of file, so it can finish after the last message.
    Process.closeWriteChannel();
    QEventLoop Loop;
    QObject::connect(&Process, &QProcess::finished, &Loop, &QEventLoop::quit);
    // Either the finished signal or the 15 s limit ends the loop; the state check below tells
    // which happened.
    QTimer::singleShot(15000, &Loop, &QEventLoop::quit);
    if (Process.state() != QProcess::NotRunning)
        Loop.exec();
    THostRun Run;
    if (Process.state() != QProcess::NotRunning) {
        Process.kill();
        Process.waitForFinished();
        return Run;
    }
    Run.Status = Process.exitCode();
    const QByteArray Out = Process.readAllStandardOutput();
    // Each reply is a 4-byte length in host byte order followed by that much JSON; a trailing
    // fragment shorter than 4 bytes is ignored.
    for (qsizetype At = 0; At + 4 <= Out.size();) {
        const quint32 Length = qFromUnaligned<quint32>(Out.constData() + At);
        const QJsonObject Answer = QJsonDocument::fromJson(Out.mid(At + 4, Length)).object();
        Run.Answers << (!Answer.value("ok").toBool() ? Answer.value("error").toString()
                        : Answer.value("taken").toBool()
                            ? "taken: " + Answer.value("decision").toString()
                            : "skipped: " + Answer.value("decision").toString());
        Run.Ids << Answer.value("id").toVariant().toString();
        At += 4 + Length;
    }
    return Run;
}
