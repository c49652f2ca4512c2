#include "capture/custom_snoop.h"

#include "capture/capture_helper.h"
#include "capture/frame_decoding.h"
#include "capture/snoop_thread.h"
#include "capture/vd_trace.h"
#include "common/socket_api.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {
// Kernel buffer for live capture: room for bursts while the owner's thread is busy.
constexpr int CaptureBufferBytes = 16 * 1024 * 1024;
// The capture helper also waits whenever the pipe to this process is full: a larger buffer
// keeps the kernel from dropping frames meanwhile (none dropped at 1 GB/s on a veth pair).
constexpr int HelperBufferBytes = 64 * 1024 * 1024;

struct TDeviceList {
    pcap_if_t* First = nullptr;
    char Error[PCAP_ERRBUF_SIZE] = {};
    bool Read() { return pcap_findalldevs(&First, Error) == 0; }
    ~TDeviceList() {
        if (First)
            pcap_freealldevs(First);
    }
};

// A capture file read through a large buffer: the library's reads of a few kilobytes each cost
// more than the decoding of a filtered file.
pcap_t* OpenCaptureFile(const char* Name, char* Error) {
    constexpr size_t FileBufferBytes = 1024 * 1024;
    FILE* File = std::fopen(Name, "rb");
    if (!File) {
        std::snprintf(Error, PCAP_ERRBUF_SIZE, "%s: %s", Name, std::strerror(errno));
        return nullptr;
    }
    std::setvbuf(File, nullptr, _IOFBF, FileBufferBytes);
    pcap_t* Handle = pcap_fopen_offline(File, Error); // owns the file from here on
    if (!Handle)
        std::fclose(File);
    return Handle;
}

void TraceOpen(const QString& Error) {
    TraceFmt("[Snoop] TCustomSnoop.Open (%s)", {Error});
}
} // namespace

TCustomSnoop::TCustomSnoop(QObject* Owner) : QObject(Owner) {
    FillAdapterNames();
    FillAdapterDescriptions();
}

TCustomSnoop::~TCustomSnoop() {
    Close();
}

QString TCustomSnoop::LastError() const {
    QMutexLocker Lock(&ErrorLock);
    return ErrorText;
}

void TCustomSnoop::SetLastError(const QString& Text) {
    QMutexLocker Lock(&ErrorLock);
    ErrorText = Text;
}

std::optional<TFrameCounts> TCustomSnoop::RunningCounts() const {
    QMutexLocker Lock(&ErrorLock);
    return Sampled;
}

void TCustomSnoop::SampleCounts() {
    std::optional<TFrameCounts> Now;
    if (Helper) {
        Helper->ReadCounts();
        Now = Helper->Counts();
    } else if (pcap_stat Stats{}; CaptureFile.isEmpty() && pcap_stats(PcapHandle, &Stats) == 0) {
        Now = TFrameCounts{Stats.ps_recv, Stats.ps_drop, Stats.ps_ifdrop};
    }
    QMutexLocker Lock(&ErrorLock);
    Sampled = Now;
}

// Appends one text per capture device, in the library's order.
void TCustomSnoop::FillAdapterList(QStringList& List,
                                   const std::function<QString(pcap_if_t*)>& Text) {
    TDeviceList Devices;
    if (!Devices.Read()) {
        SetLastError(QString::fromLocal8Bit(Devices.Error));
        return;
    }
    for (pcap_if_t* Device = Devices.First; Device; Device = Device->next)
        List.append(Text(Device));
    SetLastError(QString());
}

void TCustomSnoop::FillAdapterNames() {
    FillAdapterList(Names, [](pcap_if_t* Device) { return QString::fromLocal8Bit(Device->name); });
}

void TCustomSnoop::FillAdapterDescriptions() {
    // Most Linux devices carry no description: the name is what a person recognises then.
    FillAdapterList(Descriptions, [](pcap_if_t* Device) {
        return QString::fromLocal8Bit(Device->description ? Device->description : Device->name);
    });
}

void TCustomSnoop::SetAdapterIndex(int Index) {
    if (Index == SelectedIndex)
        return;
    if (Index < 0 || Index >= Names.size()) {
        SelectedIndex = -1;
        SelectedName.clear();
        return;
    }
    SelectedIndex = Index;
    SelectedName = Names[Index];
    SelectedDescription = Descriptions.value(Index);
}

bool TCustomSnoop::Open(bool StartNow) {
    if (IsActive) {
        SetLastError(QStringLiteral("Snoop Error: Already open"));
        TraceOpen(LastError());
        return false;
    }
    if (!CaptureFile.isEmpty()) {
        if (!DoOpen(CaptureFile, nullptr))
            return false;
    } else {
        TDeviceList Devices;
        if (!Devices.Read()) {
            SetLastError(QString::fromLocal8Bit(Devices.Error));
            return false;
        }
        pcap_if_t* Device = Devices.First;
        while (Device && QString::fromLocal8Bit(Device->name) != SelectedName)
            Device = Device->next;
        if (!Device || SelectedName.isEmpty()) {
            SetLastError(QStringLiteral("Snoop Error: Invalid AdapterName"));
            TraceOpen(LastError());
            return false;
        }
        if (!DoOpen(SelectedName, Device))
            return false;
    }
    SetLastError(QString()); // from here on, an error is one of this capture
    if (CaptureEnabled)
        StartThread(StartNow);
    return true;
}

bool TCustomSnoop::DoOpen(const QString& Source, pcap_if_t* Device) {
    NoRight = false;
    char Error[PCAP_ERRBUF_SIZE] = {};
    const QByteArray Name = Source.toLocal8Bit();
    pcap_t* Handle =
        Device ? pcap_create(Name.constData(), Error) : OpenCaptureFile(Name.constData(), Error);
    if (Handle && Device) {
        const int Status = Activate(Handle);
#ifndef _WIN32
        if (Status == PCAP_ERROR_PERM_DENIED) {
            // This process may not capture: the helper that may does it for us.
            pcap_close(Handle);
            return OpenThroughHelper(Source);
        }
#endif
        if (Status < 0) {
            const char* Reason = pcap_geterr(Handle);
            qstrncpy(Error, *Reason ? Reason : pcap_statustostr(Status), sizeof Error);
            pcap_close(Handle);
            Handle = nullptr;
        }
    }
    if (!Handle) {
        SetLastError(QString::fromLocal8Bit(Error));
        TraceFmt("[Snoop] TCustomSnoop.DoOpen pcap_open return nil (%s)", {LastError()});
        return false;
    }
    PcapHandle = Handle;
    LinkTypeOpen = pcap_datalink(Handle);
    if (!AcceptLinkType(Source)) {
        pcap_close(PcapHandle);
        PcapHandle = nullptr;
        return false;
    }
    if (!ProcessFilter(Device)) {
        pcap_close(PcapHandle);
        PcapHandle = nullptr;
        return false;
    }
    IsActive = true;
    return true;
}

bool TCustomSnoop::AcceptLinkType(const QString& Source) {
    if (DecodableLinkType(LinkTypeOpen))
        return true;
    const char* Name = pcap_datalink_val_to_name(LinkTypeOpen);
    SetLastError(
        QStringLiteral("Snoop Error: %1 carries frames of the link type %2, which "
                       "cannot be decoded (Ethernet, raw IP, Linux cooked and "
                       "loopback captures can)")
            .arg(Source, Name ? QString::fromLatin1(Name) : QString::number(LinkTypeOpen)));
    TraceOpen(LastError());
    return false;
}

#ifndef _WIN32
// The device through the capture helper, which applies the filter itself.
bool TCustomSnoop::OpenThroughHelper(const QString& Device) {
    auto Started = std::make_unique<TCaptureHelper>();
    if (!Started->Start(HelperPath.isEmpty() ? TCaptureHelper::DefaultPath() : HelperPath, Device,
                        SnapLen, Flags & 1, HelperBufferBytes,
                        QStringList{Filter} + FallbackFilters)) {
        NoRight = Started->RightMissing();
        SetLastError(Started->Error());
        TraceOpen(LastError());
        return false;
    }
    LinkTypeOpen = Started->Stream()->LinkType();
    if (!AcceptLinkType(Device))
        return false;
    FilterInUse = (QStringList{Filter} + FallbackFilters).value(Started->FilterIndex());
    FilterRefused = Started->FilterRefusal();
    Helper = std::move(Started);
    IsActive = true;
    return true;
}
#endif

// Opens a created device handle with the snapshot length, promiscuous mode from bit 0 of Flags
// and the read time-out; the library's status (negative on failure).
int TCustomSnoop::Activate(pcap_t* Handle) {
    pcap_set_snaplen(Handle, SnapLen);
    pcap_set_promisc(Handle, Flags & 1);
    pcap_set_timeout(Handle, ReadTimeout);
    // The filter lets through few frames: each is handed over as it comes rather than when the
    // kernel's block fills or the read time-out ends it.
    pcap_set_immediate_mode(Handle, 1);
    pcap_set_buffer_size(Handle, CaptureBufferBytes);
    return pcap_activate(Handle);
}

bool TCustomSnoop::ProcessFilter(pcap_if_t* Device) {
    bpf_u_int32 Netmask = PCAP_NETMASK_UNKNOWN;
    if (Device && Device->addresses && Device->addresses->netmask &&
        Device->addresses->netmask->sa_family == AF_INET)
        Netmask = reinterpret_cast<sockaddr_in*>(Device->addresses->netmask)->sin_addr.s_addr;
    FilterRefused.clear();
    const QStringList Candidates = QStringList{Filter} + FallbackFilters;
    for (qsizetype I = 0; I < Candidates.size(); ++I) {
        const int Result = CompileFilter(Candidates[I], Netmask, I + 1 == Candidates.size());
        if (Result > 0) {
            FilterInUse = Candidates[I];
            return true;
        }
        if (Result < 0)
            return false;
        if (FilterRefused.isEmpty())
            FilterRefused = LastError();
    }
    return false;
}

// Compiles and installs one expression: 1 installed, 0 it does not compile here (a later one may),
// -1 a failure that ends the open. The last candidate's failure to compile ends it too.
int TCustomSnoop::CompileFilter(const QString& Expression, bpf_u_int32 Netmask, bool Last) {
    bpf_program Program{};
    const QByteArray Text = Expression.toLocal8Bit();
    const int Compiled = pcap_compile(PcapHandle, &Program, Text.constData(), 1, Netmask);
    if (Compiled < 0) {
        SetLastError(QString::fromLocal8Bit(pcap_geterr(PcapHandle)));
        TraceFmt("[Snoop] TCustomSnoop.ProcessFilter pcap_compile return %d (%s)",
                 {qint64(Compiled), LastError()});
        return Last ? -1 : 0;
    }
    const int Installed = pcap_setfilter(PcapHandle, &Program);
    pcap_freecode(&Program);
    if (Installed < 0) {
        SetLastError(QString::fromLocal8Bit(pcap_geterr(PcapHandle)));
        TraceFmt("[Snoop] TCustomSnoop.ProcessFilter pcap_compile %d minus (%s)",
                 {qint64(Installed), LastError()});
        return -1;
    }
    return 1;
}

bool TCustomSnoop::StartThread(bool StartNow) {
    CaptureThread = std::make_unique<TSnoopThread>(this);
    CaptureThread->ResumeOnOpen = StartNow;
    return CaptureThread->Open();
}

bool TCustomSnoop::Close() {
    if (!IsActive)
        return false;
    if (CaptureThread) {
        CaptureThread->Terminate();
        CaptureThread->Close();
        CaptureThread.reset();
    }
    // Read once the capture thread is gone: the handle is not shared while it runs.
    Counts.reset();
    {
        QMutexLocker Lock(&ErrorLock);
        Sampled.reset();
    }
    if (Helper) {
        Helper->Stop();
        Counts = Helper->Counts();
        Helper.reset();
    } else {
        pcap_stat Stats{};
        if (CaptureFile.isEmpty() && pcap_stats(PcapHandle, &Stats) == 0)
            Counts = TFrameCounts{Stats.ps_recv, Stats.ps_drop, Stats.ps_ifdrop};
        pcap_close(PcapHandle);
        PcapHandle = nullptr;
    }
    IsActive = false;
    return true;
}
