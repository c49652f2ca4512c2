#pragma once

#include "capture/frame_counts.h"
#include "capture/frame_headers.h"

#include <QMutex>
#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class TCaptureHelper;
class TSnoopThread;
// The capture library's handle and device entry (pcap_t, pcap_if_t), kept out of this header.
struct pcap;
struct pcap_if;

// Captures the frames that pass one network adapter (or that a capture file holds) through
// libpcap, and hands each one to DoCapture, on the owner's thread (ThreadSafe) or on the capture
// thread. The subclasses decide what a frame becomes.
class TCustomSnoop : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TCustomSnoop)

public:
    explicit TCustomSnoop(QObject* Owner = nullptr);
    ~TCustomSnoop() override;

    // Opens the selected adapter (or CaptureFile) with the filter and, if CaptureEnabled, starts
    // the capture thread. False with LastError set when anything fails.
    bool Open(bool StartNow = true);
    // Stops the capture thread and closes the adapter; false when nothing was open.
    bool Close();

    bool Active() const { return IsActive; }
    int AdapterIndex() const { return SelectedIndex; }
    void SetAdapterIndex(int Index);
    QString AdapterName() const { return SelectedName; }
    QString AdapterDescription() const { return SelectedDescription; }
    // The capture devices of the moment the component was created.
    const QStringList& AdapterNames() const { return Names; }
    const QStringList& AdapterDescriptions() const { return Descriptions; }

    QString Filter;
    // Tried in order when Filter does not compile on the device (or file) opened.
    QStringList FallbackFilters;
    // The filter installed by the last Open, and why the ones before it were not.
    QString InstalledFilter() const { return FilterInUse; }
    QString FilterRefusal() const { return FilterRefused; }
    int Flags = 1;       // bit 0: promiscuous mode
    int ReadTimeout = 1; // ms
    int SnapLen = 65535;
    bool ThreadSafe = true;
    bool CaptureEnabled = true;
    // The capture helper used when this process may not open the device itself; empty: the
    // one installed beside the program.
    QString HelperPath;
    // When set, Open reads this pcap or pcapng file instead of an adapter; the capture ends at
    // the end of the file.
    QString CaptureFile;

    QString LastError() const;
    // Whether the last Open failed for want of the right to capture; LastError then says which
    // right is missing and how to get it.
    bool RightMissing() const { return NoRight; }

    // The capture loop ended by itself (end of the file, a read error, a failing handler).
    // Raised on the owner's thread; not raised by Close. LastError is empty at the clean end of
    // a file and says what went wrong otherwise.
    std::function<void()> OnCaptureEnded;
    // The link type (libpcap's DLT_ value) of what is open.
    int LinkType() const { return LinkTypeOpen; }

    // The frame counts of the last live capture, taken when it was closed.
    std::optional<TFrameCounts> LastCounts() const { return Counts; }
    // The counts of the running live capture, taken by the capture thread about every second;
    // nothing before the first (or for a file).
    std::optional<TFrameCounts> RunningCounts() const;

    // The frame being delivered; valid only during DoCapture.
    PPCAP_PKTHDR PacketHeader = nullptr;
    const uint8_t* PacketData = nullptr;

protected:
    // Called once per captured frame with PacketHeader and PacketData set.
    virtual void DoCapture() = 0;

private:
    friend class TSnoopThread;

    void SetLastError(const QString& Text);
    // On the capture thread: takes the running counts from the library or the helper.
    void SampleCounts();
    bool DoOpen(const QString& Source, pcap_if* Device);
    bool OpenThroughHelper(const QString& Device);
    bool AcceptLinkType(const QString& Source);
    int Activate(pcap* Handle);
    bool ProcessFilter(pcap_if* Device);
    int CompileFilter(const QString& Expression, unsigned Netmask, bool Last);
    bool StartThread(bool StartNow);
    void FillAdapterList(QStringList& List, const std::function<QString(pcap_if*)>& Text);
    void FillAdapterNames();
    void FillAdapterDescriptions();

    bool IsActive = false;
    bool NoRight = false;
    int LinkTypeOpen = -1;
    QString FilterInUse;
    QString FilterRefused;
    std::optional<TFrameCounts> Counts;
    std::optional<TFrameCounts> Sampled; // guarded by ErrorLock
    int SelectedIndex = -1;
    QString SelectedName;
    QString SelectedDescription;
    QStringList Names;
    QStringList Descriptions;
    mutable QMutex ErrorLock;
    QString ErrorText;
    pcap* PcapHandle = nullptr;
    std::unique_ptr<TCaptureHelper> Helper;
    std::unique_ptr<TSnoopThread> CaptureThread;
};
