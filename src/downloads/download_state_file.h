#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

// One part of a paused download.
struct TPartState {
    qint64 StartOffset = 0;
    qint64 EndOffset = 0; // last byte asked for; for the last part the length itself
    qint64 DataCount = 0; // bytes written from StartOffset on
    QString URL;
};

// What a state file holds: the resource, its length and validator, and every part.
struct TDownloadState {
    QString Url;
    qint64 ContentLength = 0; // -1: unknown (a single connection)
    QByteArray ETag;
    QByteArray LastModified;
    QList<TPartState> Parts;
};

// Bytes the part must hold to be finished: its range cut at the resource's end. -1 when the
// length is unknown (a single connection to a resource of unknown length).
qint64 PartLength(const TPartState& Part, qint64 ContentLength);
bool PartFinished(const TPartState& Part, qint64 ContentLength);

// Writes the GLOBAL and PART_<n> sections (other sections stay), replacing the file in one step.
// Raises EWriteError.
void SaveDownloadState(const QString& FileName, const TDownloadState& State);

// Reads a state file and checks that it describes one consistent download; raises
// EStateFileError naming what is wrong.
TDownloadState LoadDownloadState(const QString& FileName);
