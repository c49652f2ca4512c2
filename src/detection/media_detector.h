#pragma once

#include "capture/frame_headers.h"
#include "common/ip_address.h"
#include "detection/detection_outcome.h"
#include "detection/media.h"
#include "detection/pending_requests.h"
#include "detection/reported_response.h"
#include "detection/stream_candidate.h"

#include <QByteArrayView>
#include <QElapsedTimer>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <memory>

class TActivityLog;
class TDebugLog;
class TSettings;

// Pairs the HTTP GET requests that leave this machine with the first segment of their responses
// and decides which responses are media worth reporting. Lives on the main thread: payloads that
// arrive on another thread are handed over and handled here one at a time, in arrival order.
class TMediaDetector final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TMediaDetector)

public:
    TMediaDetector(TSettings& Settings, TActivityLog& Log, TDebugLog& DebugLog,
                   QObject* Parent = nullptr);

    // Payloads are ignored while false.
    bool DetectionActive = false;

    // This machine's IPv4 address as dotted text; while it is empty (or not an address) every
    // IPv4 segment counts as a candidate response, so nothing is detected over IPv4.
    void SetOwnIP(const QString& Address);
    QString OwnIP() const { return OwnIPText; }
    // This machine's IPv6 addresses (temporary ones included), each as text; replaces the last
    // list. Texts that are not IPv6 addresses are left out.
    void SetOwnIPv6(const QStringList& Addresses);
    const QStringList& OwnIPv6() const { return OwnIPv6Texts; }

    // The hand-offs of a detected media: the popup in notification mode, the download otherwise.
    std::function<void(const TMedia&)> OnShowMedia;
    std::function<void(const TMedia&)> OnAddDownload;

    // A response the browser reports (it sees HTTPS, which a capture does not): the same decision
    // and hand-off as a captured response, with a log line that names the page. The outcome is
    // the browser's answer.
    TDetectionOutcome DecideReported(const TReportedResponse& Report);

    // Whether a request went out on one of Corvela's own connections (its downloads, its update
    // check, in this program or another): such exchanges are never media detections.
    std::function<bool(const TTcpRecord& Request)> IsOwnConnection;

    // Milliseconds of a monotonic clock; ages the pending requests.
    std::function<qint64()> Clock;

    // The capture component's TCP payload event. The pointers are valid only during the call.
    void TCPDataCaptureTCPData(QObject* Sender, PPCAP_PKTHDR PKTHdr, PETH_HDR ETHHdr, PIP_HDR IPHdr,
                               PTCP_HDR TCPHdr, const char* TCPData, qint32 TCPDataLen);

    // One TCP payload with its addresses, and its ports in host byte order.
    void HandleSegment(const TIpAddress& SrcAddr, const TIpAddress& DstAddr, int SrcPort,
                       int DstPort, QByteArrayView Payload);

    TPendingRequests PendingRequests;
    const QStringList& DetectedUrls() const { return DetectedList; }

    // A playlist or manifest to read. The reader answers with ConcludeStream or StreamUnread;
    // while it reads, the media found meanwhile are held back (they may be its segments).
    std::function<void(const TStreamCandidate&)> OnStreamCandidate;
    // The stream that the candidate's playlist describes: one media, reported once. The media
    // held back that belong to it are dropped, as are its segments from now on.
    void ConcludeStream(const TStreamCandidate& Candidate, const TStreamInfo& Stream);
    // The candidate could not be read: its line in the log, and what was held back goes on.
    void StreamUnread(const TStreamCandidate& Candidate, const QString& Why);
    // Reports the held media whose time is up (all of them with Flush) once no stream is being
    // read; drops those that turned out to be segments.
    void ReleaseHeld(bool Flush = false);
    // Whether anything waits: a stream being read, media or candidates held back.
    bool StreamWorkPending() const;
    // The body of a playlist seen whole on the wire; empty when none was.
    QByteArray CapturedPlaylist(const QString& Url) const;
    // A segment seen before any playlist claims it waits this long for one.
    static constexpr qint64 SegmentHoldMs = 3000;

private:
    bool IsOwnAddress(const TIpAddress& Address) const;
    void DetectMedia(QByteArrayView Response, const TIpAddress& SrcAddr, int DstPort);
    void Decide(QByteArrayView Response, const TTcpRecord& Request);
    int AcceptedFormat(const QByteArray& ContentType, const std::function<qint64()>& Size,
                       QString* Why = nullptr);
    TDetectionOutcome Conclude(TMedia Media, const QString& Path, int Position,
                               const QString& ServerName = {});
    TDetectionOutcome OfferStream(TStreamCandidate Candidate);
    void StartReading(const TStreamCandidate& Candidate);
    void ReadingEnded(const TStreamCandidate& Candidate);
    bool ClaimedByStream(const QString& Url) const { return !StreamClaiming(Url).isEmpty(); }
    // The URL of the known stream that Url is a resource of; empty when none is.
    QString StreamClaiming(const QString& Url) const;
    TDetectionOutcome HoldOrHandOff(TMedia Media, bool SegmentLike);
    std::optional<TStreamInfo::TKind> StreamKindOf(const QByteArray& ContentType,
                                                   const QString& Path) const;
    int ContentTypeIndex(const QByteArray& ContentType) const;
    const TSupportedFormats& EnabledFormat(int Position) const;
    bool IsIgnoredExtension(const QString& Ext) const;
    void HandOff(TMedia Media);
    // Trace lines are built only when the debug log records them.
    bool Tracing() const;
    void Trace(const char* Line);
    template <typename TMakeLine> void TraceWith(TMakeLine MakeLine) {
        if (Tracing())
            AddTrace(MakeLine());
    }
    void AddTrace(QByteArray Line);

    TSettings& Settings;
    TActivityLog& Log;
    TDebugLog& DebugLog;
    QElapsedTimer Uptime;
    QString OwnIPText;
    QStringList OwnIPv6Texts;
    // The IPv4 address first when there is one: a handful, looked through one by one.
    QList<TIpAddress> OwnAddresses;
    qint64 LastSize = 0;        // the size AcceptedFormat passed
    QSet<QString> DetectedKeys; // lower-cased URLs
    QStringList DetectedList;

    struct THeldMedia {
        TMedia Media;
        qint64 Until;
    };
    QList<THeldMedia> Held;
    QList<TStreamCandidate> HeldCandidates;            // offered while another was being read
    QSet<QString> Reading;                             // stream URL keys
    QList<std::shared_ptr<const TStreamInfo>> Streams; // the newest last
    QHash<QString, QByteArray> PlaylistBodies;         // by stream URL key
    qint64 PlaylistBodyBytes = 0;
    QTimer HoldTimer;
};
