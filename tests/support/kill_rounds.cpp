/*
 * Runs a program again and again, killing it with SIGKILL at moments drawn from a seed, and turns
 * the rounds into a refetch budget. KillRoundSeed picks the seed and prints it, and KillRounds
 * draws the same moments again from that seed.
 */
#include "support/kill_rounds.h"

#include "support/child_process.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <csignal>
#include <cstdio>

quint32 KillRoundSeed() {
    bool Given = false;
    // toUInt leaves Given false for an unset or non-numeric variable, so only a valid unsigned
    // number fixes the seed.
    const quint32 Seed = qEnvironmentVariable("CORVELA_TEST_SEED").toUInt(&Given);
    const quint32 Used = Given ? Seed : QRandomGenerator::global()->generate();
    std::printf("kill rounds: seed %u (CORVELA_TEST_SEED=%u runs them again)\n", Used, Used);
    std::fflush(stdout);
    return Used;
}

QList<TKillRound> KillRounds(const QString& Program,
                             const std::function<QStringList(int Round)>& Arguments, int Rounds,
                             int MinMs, int MaxMs, quint32 Seed,
                             const std::function<bool(const QString& Output)>& Completed) {
    QRandomGenerator Random(Seed);
    QList<TKillRound> Done;
    for (int Round = 0; Round < Rounds; ++Round) {
        QProcess Child;
        DiesWithTest(Child);
        Child.setProcessChannelMode(QProcess::MergedChannels);
        // bounded excludes its upper end, hence MaxMs + 1: with 500 and 800, any moment from 500
        // to 800 ms can come.
        const int Moment = int(Random.bounded(MinMs, MaxMs + 1));
        QElapsedTimer Clock;
        Clock.start();
        Child.start(Program, Arguments(Round));
        TKillRound Run;
        if (!Child.waitForStarted(10000)) {
            Run.ExitCode = -1;
            Done.append(Run);
            break;
        }
        // A false result means the moment passed with the child still running; a child that ended
        // first is not killed.
        Run.Killed = !Child.waitForFinished(Moment);
        if (Run.Killed) {
            ::kill(pid_t(Child.processId()), SIGKILL);
            Child.waitForFinished(10000);
        }
        Run.RanMs = Clock.elapsed();
        Run.ExitCode = Child.exitCode();
        Run.Output = QString::fromUtf8(Child.readAll());
        Done.append(Run);
        if (!Run.Killed || (Completed && Completed(Run.Output)))
            break;
    }
    return Done;
}

qint64 AllowedRefetch(const QList<TKillRound>& Rounds, qint64 BytesPerSecond, int CheckpointMs) {
    qint64 Allowed = 0;
    for (const TKillRound& Round : Rounds)
        if (Round.Killed)
            Allowed += qMin<qint64>(Round.RanMs, CheckpointMs + 300) * BytesPerSecond / 1000;
    return Allowed;
}
