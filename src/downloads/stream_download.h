#pragma once

#include "detection/media.h"
#include "downloads/retry_policy.h"
#include "settings/settings.h"
#include "streams/stream_plan.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

class TBodyFetch;

// Downloads a stream in the quality the media names into one MP4 file (Media.DestFile): reads
// its playlists or manifest again, fetches its keys once, then the pieces of every track,
// Parallel at once and in the order a player needs them, each byte-exact and fetched again when
// it fails, never skipped. Each piece is written to the work folder as it comes, and that folder
// is the journal: a pause, an exit or a kill loses at most the pieces in flight, and Start goes on
// with the missing ones (or starts over, saying so, when the playlist lists other pieces). The
// tracks are put together without re-encoding and the work folder is removed.
//
// A live stream is recorded: every segment its playlist offers from the first reading on, the
// playlist read again as often as it asks (its target duration), until StopRecording or the
// stream's end; then the file is put together the same way.
class TStreamDownload final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TStreamDownload)

public:
    TStreamDownload(TMedia Media, QString WorkFolder, TProxySettings Proxy,
                    QObject* Parent = nullptr);
    ~TStreamDownload() override;

    // Starts, or resumes from the work folder.
    void Start();
    // Stops every transfer; the pieces written stay for Start.
    void Pause();
    // A live stream: no segment is added any more; those offered so far are fetched, and the
    // file is put together.
    void StopRecording();
    bool Recording() const { return Live; }

    qsizetype PiecesDone() const { return Done; }
    qsizetype PieceCount() const { return Plan.PieceCount(); }
    qint64 BytesDone() const { return Bytes; }
    // Bytes a whole download is thought to take: those done, and the rest at their average.
    qint64 BytesExpected() const;
    bool Running() const { return Active; }

    // A piece was written, or the plan became known.
    std::function<void()> OnProgress;
    // A line for the activity log (the stream changed and starts over, say).
    std::function<void(const QString& Text)> OnLog;
    // The end: the file is complete (Why empty), or it failed and why.
    std::function<void(const QString& Why)> OnDone;

    // How many pieces are fetched at once, each on a connection kept open for the next: the most
    // connections the file engine opens to one server. A piece of a stream is small, and each
    // costs a round trip with nothing coming on its connection: sixteen at once halve that idle
    // time against ten (a 100 MB stream on a 40 ms link: 1.7 s against 2.0 s,
    // bench/stream_bench.sh).
    static constexpr int Parallel = 16;

private:
    struct TSlot {
        int Track;
        int Index;
    };
    using TPlanned = std::function<void(TStreamPlan Fresh, const QString& Why)>;
    void ReadPlaylists(TPlanned Then);
    void PlanRead(TStreamPlan Fresh, const QString& Why);
    void Reload();
    void AddOffered(const TStreamPlan& Fresh, const QString& Why);
    bool KeyReady(int Key);
    void Pump();
    void PieceFetched(TSlot Slot, const TBodyFetch& Fetch, const QByteArray& Body,
                      const QString& Why);
    bool WritePiece(TSlot Slot, const QByteArray& Body);
    void PutTogether();
    bool WriteSubtitles(const QString& Language, const QStringList& Files);
    void Fail(const QString& Why);
    QString PieceFile(TSlot Slot) const;
    TBodyFetch* NewFetch(const QUrl& Url);
    void Release(TBodyFetch* Fetch);

    TMedia Media;
    QString WorkFolder;
    TProxySettings Proxy;
    TStreamPlan Plan;
    // A piece is tried again as a part of a file download is once its server has answered.
    TRetryPolicy Retries;
    QList<QByteArray> Keys; // empty while not fetched
    QSet<int> KeysAsked;
    QList<QSet<QString>> Offered; // per track: the pieces known, by URL and range
    QTimer ReloadTimer;
    int ReloadFailures = 0;
    bool Live = false;
    QList<TSlot> Queue; // the pieces still to fetch, in order of need
    QHash<quint64, int> Tries;
    std::vector<std::unique_ptr<TBodyFetch>> Fetches;
    int InFlight = 0;
    qsizetype Done = 0;
    qint64 Bytes = 0;
    bool Active = false;
    quint64 Run = 0; // a new Start or Pause makes the answers of the last one stale
};
