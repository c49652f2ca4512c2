/*
 * Sets up a multipart engine that writes out.bin in a temporary folder with short retry delays.
 * Download starts the engine and waits through TEngineRun, and Ranges reads back the fault
 * server's logged Range headers.
 */
#include "support/download_rig.h"

#include <QJsonObject>

TDownloadRig::TDownloadRig() {
    Engine.Retries.RetryDelayMs = 20;
    Engine.Retries.MaxRetryDelayMs = 200;
    Engine.SetStateFileName(StateFile());
}

TEngineOutcome TDownloadRig::Download(const QString& Url, int Parts, int TimeoutMs) {
    Engine.URL = Url;
    Engine.PartCount = Parts;
    // fmCreate starts the file afresh on every call.
    Engine.FileStream = std::make_unique<TFileStream>(Out(), TFileStream::fmCreate);
    Engine.Start();
    return Events.Wait(TimeoutMs);
}

QStringList TDownloadRig::Ranges(const TFaultServer& Server) {
    QStringList Seen;
    for (const QJsonObject& Request : Server.Requests())
        Seen.append(Request["headers"].toObject()["range"].toString());
    return Seen;
}
