/*
 * Drives a stream download as a chain of asynchronous fetches. ReadPlaylists reads the playlists
 * or manifest into a plan; PlanRead records it in the journal and queues the pieces with no file
 * yet; Pump keeps up to Parallel fetches running; PieceFetched decrypts, writes or schedules a
 * retry for each piece. Once nothing is queued or in flight and no recording goes on, PutTogether
 * remuxes the pieces into the destination file. Every callback captures Run and drops its answer
 * when a Pause or Start has changed it since. For a live stream, a reload timer feeds AddOffered,
 * which appends the new pieces to the queue. Fail pauses and reports through OnDone.
 */
#include "downloads/stream_download.h"

#include "common/durable_file.h"
#include "common/safe_file_name.h"
#include "downloads/aes128.h"
#include "downloads/body_fetch.h"
#include "downloads/stream_remux.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTimer>
#include <unistd.h>

namespace {
// Caps given to each fetch as MaxBytes: 4 MiB for a playlist or manifest, 256 MiB for a piece (a
// key gets 1024 bytes in KeyReady).
constexpr qint64 MaxPlaylistBytes = 4 << 20;
constexpr qint64 MaxPieceBytes = 256 << 20;
const QString JournalName = QStringLiteral("stream.ini");

// A piece as a live playlist names it again and again.
QString PieceName(const TStreamPiece& Piece) {
    // URL plus offset and length, so two byte ranges of one file are two pieces: "…/a.mp4 0 1000"
    // differs from "…/a.mp4 1000 1000".
    return Piece.Url.toString(QUrl::FullyEncoded) + u' ' + QString::number(Piece.Range.Offset) +
           u' ' + QString::number(Piece.Range.Length);
}

quint64 SlotKey(int Track, int Index) {
    // Track in the high 32 bits, index in the low 32: track 1, index 5 gives 0x100000005, a
    // distinct key for every slot in Tries.
    return (quint64(quint32(Track)) << 32) | quint32(Index);
}
} // namespace

TStreamDownload::TStreamDownload(TMedia AMedia, QString AWorkFolder, TProxySettings AProxy,
                                 QObject* Parent)
    : QObject(Parent), Media(std::move(AMedia)), WorkFolder(std::move(AWorkFolder)),
      Proxy(std::move(AProxy)) {}

TStreamDownload::~TStreamDownload() = default;

qint64 TStreamDownload::BytesExpected() const {
    // Before any piece is done the media's own size is the guess; otherwise it extrapolates: 30 MB
    // over 10 of 40 pieces gives 120 MB.
    if (Done == 0 || PieceCount() == 0)
        return Media.Size;
    return qint64(double(Bytes) / double(Done) * double(PieceCount()));
}

void TStreamDownload::Start() {
    if (Active)
        return;
    Active = true;
    // Bumping Run makes any answer from before this Start stale, and clearing Tries gives every
    // piece a fresh count of retries.
    ++Run;
    Tries.clear();
    // A paused recording keeps its plan and Offered sets: rereading through PlanRead would find a
    // "live" journal and delete the pieces recorded so far.
    if (Live && !Plan.Tracks.isEmpty()) {
        // A recording paused in this run goes on with what its playlist offers now.
        Reload();
        ReloadTimer.start();
        Pump();
        return;
    }
    // Otherwise the plan is read anew, and PlanRead compares it with the journal to resume or
    // start over.
    ReadPlaylists([this](TStreamPlan Fresh, const QString& Why) { PlanRead(Fresh, Why); });
}

void TStreamDownload::Pause() {
    if (!Active)
        return;
    Active = false;
    ++Run;
    ReloadTimer.stop();
    Fetches.clear(); // their transfers end, their answers never come
    // Keys not yet fetched are asked for again by the next Start; keys already fetched stay in
    // Keys.
    KeysAsked.clear();
    // The pieces in flight go back to the queue, in their places.
    QList<TSlot> Missing;
    // The queue is rebuilt from the disk, so pieces in flight or waiting for a retry timer come
    // back. This rebuilt order is track by track rather than interleaved.
    for (qsizetype Track = 0; Track < Plan.Tracks.size(); ++Track)
        for (qsizetype Index = 0; Index < Plan.Tracks[Track].Pieces.size(); ++Index)
            if (!QFile::exists(PieceFile({int(Track), int(Index)})))
                Missing.append({int(Track), int(Index)});
    Queue = Missing;
    // Retry timers still pending will not decrement this, because their Run check fails.
    InFlight = 0;
}

void TStreamDownload::StopRecording() {
    if (!Live)
        return;
    Live = false;
    ReloadTimer.stop();
    // With Live false, Pump calls PutTogether once the queue is empty and nothing is in flight.
    Pump();
}

TBodyFetch* TStreamDownload::NewFetch(const QUrl& Url) {
    // Fetches owns each fetch until Release takes it out.
    Fetches.push_back(std::make_unique<TBodyFetch>(Url, Media.Session, Proxy));
    Fetches.back()->LimitRate(); // a stream's segments share the speed limit with the files
    return Fetches.back().get();
}

void TStreamDownload::Release(TBodyFetch* Fetch) {
    for (auto It = Fetches.begin(); It != Fetches.end(); ++It)
        if (It->get() == Fetch) {
            // Release runs inside the fetch's own callback, so the fetch is taken out of its
            // unique_ptr and deleted later by the event loop rather than under its running code.
            It->release()->deleteLater();
            Fetches.erase(It);
            return;
        }
}

void TStreamDownload::ReadPlaylists(TPlanned Then) {
    const TStreamInfo* Stream = Media.Stream.get();
    // Then is called at once with an empty plan, so PlanRead fails the download and AddOffered
    // counts it as a failed reading.
    if (!Stream || Stream->Qualities.isEmpty()) {
        Then({}, QStringLiteral("the stream offers nothing to download"));
        return;
    }
    // QualityIndex is clamped into range: -1 picks the first quality, and 9 with three qualities
    // picks the last.
    const TStreamQuality Quality = Stream->Qualities[qBound(
        qsizetype(0), qsizetype(Media.QualityIndex), Stream->Qualities.size() - 1)];
    const quint64 ThisRun = Run;
    // The playlists of the quality and of its separate sound, or the manifest.
    QList<QPair<QString, QUrl>> Wanted;
    // A DASH manifest holds every track. For HLS, the requests are the video playlist (the stream
    // URL when the quality has none), the first audio playlist of the quality's group, and every
    // subtitle playlist of its group.
    if (Stream->Kind == TStreamInfo::skDash) {
        Wanted.append({QStringLiteral("manifest"), Stream->Url});
    } else {
        Wanted.append(
            {QStringLiteral("video"), Quality.Playlist.isEmpty() ? Stream->Url : Quality.Playlist});
        for (const TStreamTrack& Track : Stream->Audio)
            if (Track.Group == Quality.AudioGroup && !Track.Playlist.isEmpty() &&
                !Quality.AudioGroup.isEmpty()) {
                Wanted.append({QStringLiteral("audio"), Track.Playlist});
                break;
            }
        // Every language of its subtitles, saved beside the file.
        for (const TStreamTrack& Track : Stream->Subtitles)
            if (Track.Group == Quality.SubtitlesGroup && !Track.Playlist.isEmpty() &&
                !Quality.SubtitlesGroup.isEmpty())
                Wanted.append({QStringLiteral("text:") + Track.Language, Track.Playlist});
    }
    // All callbacks of one reading share this. Pending counts the answers still due, and Hls is
    // indexed like Wanted so tracks keep their order whatever order the answers arrive in.
    struct TReading {
        int Pending;
        QString Failure;
        QList<THlsPlaylist> Hls;
        QList<QString> Kinds;
        TStreamPlan Dash;
    };
    // A shared_ptr keeps the state alive after ReadPlaylists returns, until the last callback
    // releases it.
    auto Reading = std::make_shared<TReading>();
    Reading->Pending = int(Wanted.size());
    Reading->Hls.resize(Wanted.size());
    for (qsizetype Index = 0; Index < Wanted.size(); ++Index) {
        TBodyFetch* Fetch = NewFetch(Wanted[Index].second);
        Fetch->MaxBytes = MaxPlaylistBytes;
        const QString Kind = Wanted[Index].first;
        Reading->Kinds.append(Kind);
        Fetch->Start([=, this](const QUrl& Final, const QByteArray& Body, const QString& Why) {
            // The fetch is released before the staleness check, so a stale answer still frees it.
            // A stale answer never decrements Pending, so Then is not called for that reading.
            Release(Fetch);
            if (ThisRun != Run)
                return;
            QString ParseWhy = Why;
            if (Why.isEmpty() && Kind == QLatin1String("manifest")) {
                if (const auto Manifest = ParseDashManifest(Body, Final, &ParseWhy))
                    Reading->Dash = PlanFromDash(*Manifest, Quality.Id);
            } else if (Why.isEmpty()) {
                const auto Playlist = ParseHlsPlaylist(Body, Final, &ParseWhy);
                // A master playlist is a failure here, since each request names one quality's
                // media playlist.
                if (Playlist && Playlist->IsMaster)
                    ParseWhy = QStringLiteral("a master playlist where a quality's was expected");
                else if (Playlist)
                    Reading->Hls[Index] = *Playlist;
            }
            // Only the first failure is kept. Its kind loses any language, so "text:en" reads "its
            // text cannot be read (…)".
            if (!ParseWhy.isEmpty() && Reading->Failure.isEmpty())
                Reading->Failure = QStringLiteral("its %1 cannot be read (%2)")
                                       .arg(Kind.section(u':', 0, 0), ParseWhy);
            // Then runs once, after the last answer, whether or not some failed; the failure
            // travels in Reading->Failure.
            if (--Reading->Pending > 0)
                return;
            // For DASH the plan comes whole from the manifest. For HLS, Dash stays default and
            // each playlist read adds one track in Wanted's order.
            TStreamPlan Fresh = Reading->Dash;
            if (Stream->Kind == TStreamInfo::skHls)
                for (qsizetype Track = 0; Track < Reading->Hls.size(); ++Track)
                    AddHlsTrack(Fresh, Reading->Kinds[Track].section(u':', 0, 0),
                                Reading->Hls[Track], Reading->Kinds[Track].section(u':', 1));
            Then(Fresh, Reading->Failure);
        });
    }
}

void TStreamDownload::PlanRead(TStreamPlan Fresh, const QString& Why) {
    // A reading failure or a refusal in the plan ends the download before anything touches the
    // work folder.
    if (!Why.isEmpty() || !Fresh.Refusal.isEmpty()) {
        Fail(Why.isEmpty() ? Fresh.Refusal : Why);
        return;
    }
    if (Fresh.PieceCount() == 0) {
        Fail(QStringLiteral("its playlist lists no segment"));
        return;
    }
    Plan = std::move(Fresh);
    Live = Plan.Live;
    // The journal: which stream and which pieces the work folder holds. A recording begins anew.
    QDir().mkpath(WorkFolder);
    const QString JournalFile = QDir(WorkFolder).filePath(JournalName);
    // A recording's fingerprint is always "live", and any existing journal then forces a fresh
    // start. A finished stream resumes only when its plan's fingerprint matches.
    const QString Fingerprint =
        Live ? QStringLiteral("live") : QString::fromLatin1(Plan.Fingerprint());
    const QString Known =
        QSettings(JournalFile, QSettings::IniFormat).value(QStringLiteral("pieces")).toString();
    if (!Known.isEmpty() && (Known != Fingerprint || Live)) {
        if (OnLog)
            OnLog((Live ? QStringLiteral("The recording of a live stream begins anew: ")
                        : QStringLiteral("The stream lists other segments than when its download "
                                         "began: it starts over: ")) +
                  Media.Url);
        // Only the *.piece files go; the journal is replaced just below.
        for (const QFileInfo& Old : QDir(WorkFolder).entryInfoList({"*.piece"}, QDir::Files))
            QFile::remove(Old.filePath());
    }
    // On the disk before any piece of this plan is: pieces are never taken for another plan's.
    QSaveFile Journal(JournalFile);
    const QByteArray Text = "[General]\nurl=" + QUrl(Media.Url).toEncoded() +
                            "\nquality=" + QByteArray::number(Media.QualityIndex) +
                            "\npieces=" + Fingerprint.toLatin1() + '\n';
    // A short write or a failed commit fails the download before any piece is queued.
    if (!OpenForReplacing(Journal) || Journal.write(Text) != Text.size() ||
        !CommitDurably(Journal)) {
        Fail(QStringLiteral("%1 cannot be written").arg(JournalFile));
        return;
    }
    Queue.clear();
    Done = 0;
    Bytes = 0;
    // One empty entry per key of the plan, so every key is fetched again in this run.
    Keys = QList<QByteArray>(Plan.Keys.size());
    KeysAsked.clear();
    Offered = QList<QSet<QString>>(Plan.Tracks.size());
    // In order of need: the tracks side by side, piece by piece.
    qsizetype Longest = 0;
    for (const TPlanTrack& Track : Plan.Tracks)
        Longest = qMax(Longest, Track.Pieces.size());
    // Interleaves the tracks: video with 3 pieces and audio with 2 queue v0, a0, v1, a1, v2 (those
    // without a file).
    for (qsizetype Index = 0; Index < Longest; ++Index)
        for (qsizetype Track = 0; Track < Plan.Tracks.size(); ++Track) {
            if (Index >= Plan.Tracks[Track].Pieces.size())
                continue;
            const TStreamPiece& Piece = Plan.Tracks[Track].Pieces[Index];
            Offered[Track].insert(PieceName(Piece));
            const TSlot Slot{int(Track), int(Index)};
            const QFileInfo Written(PieceFile(Slot));
            // An existing piece file counts as done and its size feeds Bytes. WritePiece commits
            // through QSaveFile, so such a file is a whole piece.
            if (Written.exists()) {
                ++Done;
                Bytes += Written.size();
            } else {
                Queue.append(Slot);
            }
        }
    if (Live) {
        // The reload interval is clamped to 1–30 s: 0.5 gives 1000 ms, 6 gives 6000 ms, 60 gives
        // 30000 ms.
        ReloadTimer.setInterval(int(qBound(1.0, Plan.ReloadSeconds, 30.0) * 1000));
        // UniqueConnection keeps a second PlanRead from connecting Reload twice, which would read
        // the playlists twice per tick.
        ReloadTimer.callOnTimeout(this, &TStreamDownload::Reload, Qt::UniqueConnection);
        ReloadTimer.start();
    }
    if (OnProgress)
        OnProgress();
    Pump();
}

void TStreamDownload::Reload() {
    ReadPlaylists([this](TStreamPlan Fresh, const QString& Why) { AddOffered(Fresh, Why); });
}

// What a live playlist offers now beyond what it offered before goes to the end of the queue.
void TStreamDownload::AddOffered(const TStreamPlan& Fresh, const QString& Why) {
    // A reading that arrives after StopRecording is ignored, so the plan stops growing.
    if (!Live)
        return;
    if (!Why.isEmpty() || !Fresh.Refusal.isEmpty()) {
        // A reading that fails now and then is read again at the next turn; one that keeps
        // failing ends the recording with what it has.
        if (++ReloadFailures >= 5) {
            if (OnLog)
                OnLog(QStringLiteral("The live stream cannot be read any more (%1): its recording "
                                     "ends: ")
                          .arg(Why.isEmpty() ? Fresh.Refusal : Why) +
                      Media.Url);
            StopRecording();
        }
        return;
    }
    ReloadFailures = 0;
    // Tracks are matched by position, and tracks that only Fresh has are ignored.
    for (qsizetype Track = 0; Track < qMin(Plan.Tracks.size(), Fresh.Tracks.size()); ++Track)
        for (TStreamPiece Piece : Fresh.Tracks[Track].Pieces) {
            const QString Name = PieceName(Piece);
            // Pieces already offered and init sections are never appended from a reload.
            if (Offered[Track].contains(Name) || Piece.Init)
                continue;
            Offered[Track].insert(Name);
            // A key index of Fresh is remapped into Plan.Keys. An unknown URL is appended with an
            // empty key to be fetched; Fresh key 0 that equals Plan key 2 becomes 2.
            if (Piece.Key >= 0) {
                const QUrl KeyUrl = Fresh.Keys[Piece.Key];
                qsizetype Index = Plan.Keys.indexOf(KeyUrl);
                if (Index < 0) {
                    Plan.Keys.append(KeyUrl);
                    Keys.append(QByteArray());
                    Index = Plan.Keys.size() - 1;
                }
                Piece.Key = int(Index);
            }
            Plan.Tracks[Track].Pieces.append(Piece);
            Queue.append({int(Track), int(Plan.Tracks[Track].Pieces.size() - 1)});
        }
    // Once the playlist no longer reads as live, the pieces offered so far are fetched and the
    // file is put together.
    if (!Fresh.Live)
        StopRecording(); // the stream has ended
    if (OnProgress)
        OnProgress();
    Pump();
}

// Whether the key is at hand; its fetch begins when it is not.
bool TStreamDownload::KeyReady(int Key) {
    // A fetched key always holds exactly 16 bytes, so an empty entry means it is not fetched yet.
    if (!Keys[Key].isEmpty())
        return true;
    // A fetch for this key is already under way: the caller waits for it.
    if (KeysAsked.contains(Key))
        return false;
    KeysAsked.insert(Key);
    const quint64 ThisRun = Run;
    TBodyFetch* Fetch = NewFetch(Plan.Keys[Key]);
    Fetch->MaxBytes = 1024;
    Fetch->Start([=, this](const QUrl&, const QByteArray& Body, const QString& Why) {
        Release(Fetch);
        if (ThisRun != Run)
            return;
        // An AES-128 key is exactly 16 bytes; a failed fetch or any other length fails the whole
        // download without a retry.
        if (!Why.isEmpty() || Body.size() != 16) {
            Fail(QStringLiteral("its key %1 cannot be fetched (%2)")
                     .arg(Plan.Keys[Key].toString(),
                          Why.isEmpty() ? QStringLiteral("not 16 bytes") : Why));
            return;
        }
        Keys[Key] = Body;
        // Pump runs again so the pieces waiting for this key can start.
        Pump();
    });
    return false;
}

void TStreamDownload::Pump() {
    if (!Active)
        return;
    // Completion needs nothing queued, nothing in flight (retry waits included) and no recording
    // going on.
    if (Queue.isEmpty() && InFlight == 0 && !Live) {
        PutTogether();
        return;
    }
    const quint64 ThisRun = Run;
    // At advances only over pieces skipped for their key; removing a piece moves the next one to
    // At.
    for (qsizetype At = 0; InFlight < Parallel && At < Queue.size();) {
        const TSlot Slot = Queue[At];
        const TStreamPiece& Piece = Plan.Tracks[Slot.Track].Pieces[Slot.Index];
        if (Piece.Key >= 0 && !KeyReady(Piece.Key)) {
            ++At; // it waits for its key; the next ones may not
            continue;
        }
        Queue.removeAt(At);
        TBodyFetch* Fetch = NewFetch(Piece.Url);
        Fetch->Range = Piece.Range;
        Fetch->MaxBytes = MaxPieceBytes;
        // Counted before the fetch starts, so the loop condition sees it at once.
        ++InFlight;
        Fetch->Start([=, this](const QUrl&, const QByteArray& Body, const QString& Why) {
            Release(Fetch);
            if (ThisRun != Run)
                return;
            // Only answers of the current run decrement InFlight; Pause already reset it to 0.
            --InFlight;
            PieceFetched(Slot, *Fetch, Body, Why);
        });
    }
}

void TStreamDownload::PieceFetched(TSlot Slot, const TBodyFetch& Fetch, const QByteArray& Body,
                                   const QString& FetchWhy) {
    const TStreamPiece& Piece = Plan.Tracks[Slot.Track].Pieces[Slot.Index];
    QString Why = FetchWhy;
    QByteArray Clear = Body;
    // Only a body that arrived is decrypted; a failed decryption is treated like a failed fetch
    // and retried.
    if (Why.isEmpty() && Piece.Key >= 0) {
        const auto Decrypted = DecryptAes128Cbc(Body, Keys[Piece.Key], Piece.Iv);
        if (Decrypted)
            Clear = *Decrypted;
        else
            Why = QStringLiteral("it does not decrypt with its key");
    }
    // A write failure ends the download at once instead of being retried.
    if (Why.isEmpty() && !WritePiece(Slot, Clear)) {
        Fail(QStringLiteral("the segment cannot be written to %1").arg(WorkFolder));
        return;
    }
    if (!Why.isEmpty()) {
        // The count before this failure: the first failure gives 0, so TryAgain sees no earlier
        // failures and DelayMs waits 1000 ms.
        const int Failures = Tries[SlotKey(Slot.Track, Slot.Index)]++;
        // With AfterGoodAnswer true, an error status is retried up to MaxRefusalTries. A
        // decryption failure after a 200 passes as 2xx and is retried up to MaxTries.
        if (!Retries.TryAgain(Fetch.ConnectionCode(), Fetch.Status(), Failures, true)) {
            Fail(QStringLiteral("segment %1 of the %2 (%3) could not be fetched: %4")
                     .arg(Slot.Index + 1)
                     .arg(Plan.Tracks[Slot.Track].Kind, Piece.Url.toString(), Why));
            return;
        }
        const quint64 ThisRun = Run;
        const int Wait = Retries.DelayMs(Failures, Fetch.RetryAfterSec());
        // This also keeps Pump from filling the slot and keeps completion from firing while the
        // retry waits.
        ++InFlight; // its place is kept while it waits
        QTimer::singleShot(Wait, this, [this, ThisRun, Slot] {
            if (ThisRun != Run)
                return;
            --InFlight;
            // Prepended so the piece is fetched before the rest of the queue.
            Queue.prepend(Slot);
            Pump();
        });
        return;
    }
    // A success clears the piece's count, so a later failure of the same slot starts again from 0.
    Tries.remove(SlotKey(Slot.Track, Slot.Index));
    ++Done;
    Bytes += Clear.size();
    if (OnProgress)
        OnProgress();
    Pump();
}

bool TStreamDownload::WritePiece(TSlot Slot, const QByteArray& Body) {
    // QSaveFile makes the piece file appear only complete, which PlanRead and Pause rely on when
    // they take an existing file as done.
    QSaveFile File(PieceFile(Slot));
    return OpenForReplacing(File) && File.write(Body) == Body.size() && CommitDurably(File);
}

QString TStreamDownload::PieceFile(TSlot Slot) const {
    // Track 1, index 42 gives "1-000042.piece".
    return QDir(WorkFolder)
        .filePath(
            QStringLiteral("%1-%2.piece").arg(Slot.Track).arg(Slot.Index, 6, 10, QLatin1Char('0')));
}

void TStreamDownload::PutTogether() {
    // Each track is its pieces one after another: a TS stream, or an init section and fragments;
    // subtitles are saved beside the file.
    QList<QStringList> Inputs;
    for (qsizetype Track = 0; Track < Plan.Tracks.size(); ++Track) {
        QStringList Files;
        for (qsizetype Index = 0; Index < Plan.Tracks[Track].Pieces.size(); ++Index)
            Files.append(PieceFile({int(Track), int(Index)}));
        // Subtitle tracks are not remuxed; each is written as its own file.
        if (Plan.Tracks[Track].Kind != QLatin1String("text"))
            Inputs.append(Files);
        else if (!WriteSubtitles(Plan.Tracks[Track].Language, Files))
            return;
    }
    const QString Partial = Media.DestFile + QStringLiteral(".part");
    // Remuxed to a ".part" file first, so Media.DestFile appears only once it is complete.
    const QString Why = RemuxToMp4(Inputs, Partial);
    if (!Why.isEmpty()) {
        QFile::remove(Partial);
        Fail(QStringLiteral("its pieces cannot be put together: ") + Why);
        return;
    }
    QFile Written(Partial);
    // Reopened only to fsync the remuxed bytes before the rename; then the folder is synced so the
    // rename lasts.
    if (!Written.open(QIODevice::ReadWrite) || !Written.flush() || fsync(Written.handle()) != 0 ||
        !QFile::rename(Partial, Media.DestFile)) {
        Fail(QStringLiteral("%1 cannot be written").arg(Media.DestFile));
        return;
    }
    Written.close();
    SyncFolderOf(Media.DestFile);
    // The work folder goes only after the file is in place; any earlier failure leaves the pieces
    // for a resume.
    QDir(WorkFolder).removeRecursively();
    // Inactive, so a late Pump or a Pause does nothing.
    Active = false;
    if (OnDone)
        OnDone({});
}

// The WebVTT segments of one language as one file beside the media ("clip.en.vtt"): the first
// segment's header, then the cues of every segment.
bool TStreamDownload::WriteSubtitles(const QString& Language, const QStringList& Files) {
    const QFileInfo Media(this->Media.DestFile);
    // "clip.mp4" with language "en" gives "clip.en.vtt"; an empty language gives "clip.vtt".
    const QString Name =
        Media.dir().filePath(Media.completeBaseName() +
                             (Language.isEmpty() ? QString() : u'.' + SafeFileNamePart(Language)) +
                             QStringLiteral(".vtt"));
    QSaveFile Out(Name);
    bool Ok = OpenForReplacing(Out);
    for (qsizetype Index = 0; Ok && Index < Files.size(); ++Index) {
        QFile In(Files[Index]);
        Ok = In.open(QIODevice::ReadOnly);
        // CRLF is normalized so that the blank-line search below finds "\n\n".
        QByteArray Text = In.readAll().replace("\r\n", "\n");
        if (Index > 0) { // its header goes: up to the first blank line
            const qsizetype Blank = Text.indexOf("\n\n");
            // A later segment with no blank line contributes nothing; only the first segment keeps
            // its header.
            Text = Blank < 0 ? QByteArray() : Text.mid(Blank + 2);
        }
        if (!Text.isEmpty() && !Text.endsWith('\n'))
            Text += '\n';
        // Each non-empty segment is followed by a blank line, keeping its last cue apart from the
        // next segment's first.
        Ok = Ok && Out.write(Text + (Text.isEmpty() ? "" : "\n")) >= 0;
    }
    if (!Ok || !CommitDurably(Out)) {
        Fail(QStringLiteral("its subtitles cannot be written to %1").arg(Name));
        return false;
    }
    return true;
}

void TStreamDownload::Fail(const QString& Why) {
    // Pause stops every transfer and keeps the written pieces, so a later Start can resume; it
    // does nothing when the download is already inactive.
    Pause();
    if (OnDone)
        OnDone(Why);
}
