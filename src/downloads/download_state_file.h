#pragma once

#include "detection/media.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <optional>

// Far beyond any file, far below where the checks' sums could overflow: larger counts and offsets
// are refused.
constexpr qint64 MaxStateBytes = qint64(1) << 60;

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

// The media of a download that did not end, in the same file (section "MEDIA"), so that the next
// start can list its line again: written when the download starts, before its parts exist.
// Texts are stored percent-encoded where a byte could break the line (controls, spaces, '%').
// Raises EWriteError.
void SaveStateMedia(const QString& FileName, const TMedia& Media);
// When the download was first listed (ms since the epoch), kept across every rewrite; the file's
// time for a file written before that was kept.
qint64 StateAddedMs(const QString& FileName);
// Nothing when the file cannot be read or names no media.
std::optional<TMedia> LoadStateMedia(const QString& FileName);
// Whether the file holds the parts (written once the length is known).
bool HasDownloadState(const QString& FileName);
