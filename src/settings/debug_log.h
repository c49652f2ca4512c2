#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#ifndef CORVELA_DEBUG_MODE
#define CORVELA_DEBUG_MODE 0
#endif

// Fixed when the program is built: record the detection's decision trace and write it to
// log.txt beside the program at exit.
constexpr bool DebugMode = CORVELA_DEBUG_MODE != 0;

// The detection's decision trace. Lines are only recorded when Enabled, which the program takes
// from DebugMode; a line may hold any bytes of a captured response.
class TDebugLog {
public:
    explicit TDebugLog(bool Enabled = DebugMode) : Enabled(Enabled) {}

    bool IsEnabled() const { return Enabled; }
    void Add(QByteArray Line);
    const QList<QByteArray>& Lines() const { return Entries; }

    // Writes ProgramFolder/log.txt when enabled; false when that write failed.
    bool WriteAtExit(const QString& ProgramFolder) const;

private:
    bool Enabled;
    QList<QByteArray> Entries;
};
