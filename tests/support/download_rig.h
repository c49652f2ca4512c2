#pragma once

#include "downloads/multipart_downloader.h"
#include "support/engine_run.h"
#include "support/http_servers.h"

#include <QTemporaryDir>

// An engine writing into a temporary folder, with quick retries for tests.
class TDownloadRig {
public:
    TDownloadRig();
    QString Out() const { return Dir.filePath(QStringLiteral("out.bin")); }
    QString StateFile() const { return Dir.filePath(QStringLiteral("out.bin.Status")); }
    // Starts a fresh download of Url into Out() and waits for its end.
    TEngineOutcome Download(const QString& Url, int Parts = 10, int TimeoutMs = 30000);
    // The Range headers the fault server saw, in order ("" for none).
    static QStringList Ranges(const TFaultServer& Server);

    QTemporaryDir Dir;
    TMultipartHttpDownloader Engine;
    TEngineRun Events{Engine};
};
