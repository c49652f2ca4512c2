#pragma once

#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

// One run of corvela-cli as the browser's native-messaging host.
struct THostRun {
    int Status = -1; // -1: it hung and was killed
    // "taken: DECISION" or "skipped: DECISION" (what Corvela made of the message), or the error
    QStringList Answers;
    QStringList Ids; // the "id" each answer carried back, empty when none
};

// Starts the host with the browser's arguments and Stream on its input, and lets this thread's
// events run until it ends (so that a program socket served here answers it).
THostRun RunNativeHost(const QStringList& Arguments, const QByteArray& Stream,
                       const QProcessEnvironment& Env = QProcessEnvironment::systemEnvironment(),
                       const QString& Cli = QStringLiteral(CORVELA_BIN_DIR "/corvela-cli"));
