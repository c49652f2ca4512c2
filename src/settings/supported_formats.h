#pragma once

#include <QList>
#include <QString>
#include <optional>

// One entry of the supported-formats table: a content type that counts as media.
struct TSupportedFormats {
    QString ContentType; // as the section name is written in the file
    bool Use = false;
    QString Desc; // shown to the person as the file type
    QString Ext;  // default extension, without the dot
};

// Reads every section of a formats file in file order; names and keys are matched without regard
// to case. Nothing when the file cannot be read.
std::optional<QList<TSupportedFormats>> ReadFormatsFile(const QString& FileName);
