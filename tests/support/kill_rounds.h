#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

// One run of a program that was killed (or ended by itself first).
struct TKillRound {
    qint64 RanMs = 0;
    bool Killed = false; // false: it ended by itself, with ExitCode
    int ExitCode = 0;
    QString Output; // standard output and error
};

// Runs Program up to Rounds times, each with Arguments(round), and kills it with SIGKILL at a
// random moment from MinMs to MaxMs after its start, as a crash or a power cut would; a round that
// ends by itself ends the series. The moments come from Seed, so that a series can be run again.
// Completed tells from a killed round's output that it had finished its work before the kill
// came (killed while it exited): that too ends the series.
QList<TKillRound> KillRounds(const QString& Program,
                             const std::function<QStringList(int Round)>& Arguments, int Rounds,
                             int MinMs, int MaxMs, quint32 Seed,
                             const std::function<bool(const QString& Output)>& Completed = {});

// The seed of a series: CORVELA_TEST_SEED when set, else a random one; printed, so that a
// failing series can be run again with the same moments.
quint32 KillRoundSeed();

// What a series may fetch twice: from each killed round, the bytes of the time since its last
// state file (CheckpointMs, and 300 ms for the statistics' tick that writes it) at BytesPerSecond,
// and never more than the round ran.
qint64 AllowedRefetch(const QList<TKillRound>& Rounds, qint64 BytesPerSecond, int CheckpointMs);
