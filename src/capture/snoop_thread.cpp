#include "capture/snoop_thread.h"

#include "capture/capture_helper.h"
#include "capture/custom_snoop.h"
#include "capture/vd_trace.h"

#ifndef _WIN32
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#endif

#include <QElapsedTimer>
#include <cstring>

namespace {
// A batch is handed over when the library has nothing more ready, or at these sizes.
constexpr size_t BatchFrames = 1024;
constexpr size_t BatchBytes = 1024 * 1024;
// The longest wait for frames when the read time-out sets none.
constexpr int IdleWaitMs = 1000;
// How often the running capture's counts are taken.
constexpr qint64 CountsEveryMs = 1000;

// Waits up to TimeoutMs for Descriptor to become readable or for the stop to be asked.
void WaitReadable(int Descriptor, int WakeFd, int TimeoutMs) {
#ifndef _WIN32
    pollfd Watched[2] = {{Descriptor, POLLIN, 0}, {WakeFd, POLLIN, 0}};
    poll(Watched, WakeFd >= 0 ? 2 : 1, TimeoutMs);
#else
    (void)Descriptor, (void)WakeFd, (void)TimeoutMs;
#endif
}

// A device or file opened in this process, read through the library.
struct TLibrarySource {
    pcap_t* Handle;
    bool CanWait;
    int WakeFd;
    int Next(const pcap_pkthdr** Header, const uint8_t** Data) {
        pcap_pkthdr* Got = nullptr;
        const int Result = pcap_next_ex(Handle, &Got, Data);
        *Header = Got;
        return Result;
    }
    void Wait(int TimeoutMs) {
#ifndef _WIN32
        if (CanWait)
            WaitReadable(pcap_get_selectable_fd(Handle), WakeFd, TimeoutMs);
#else
        (void)TimeoutMs;
#endif
    }
    QString Error() const {
        return QString::fromLocal8Bit(pcap_geterr(Handle));
    }
};

// The capture helper's stream.
struct THelperSource {
    TFrameStream& Stream;
    int WakeFd;
    int Next(const pcap_pkthdr** Header, const uint8_t** Data) { return Stream.Next(Header, Data); }
    void Wait(int TimeoutMs) { WaitReadable(Stream.Fd(), WakeFd, TimeoutMs); }
    QString Error() const { return Stream.Error(); }
};
} // namespace

void TSnoopThread::TBatch::Add(const pcap_pkthdr* Header, const uint8_t* Data) {
    Headers.push_back(*Header);
    Offsets.push_back(Bytes.size());
    Bytes.insert(Bytes.end(), Data, Data + Header->caplen);
}

bool TSnoopThread::TBatch::Full() const {
    return Headers.size() >= BatchFrames || Bytes.size() >= BatchBytes;
}

void TSnoopThread::TBatch::Clear() {
    Headers.clear();
    Offsets.clear();
    Bytes.clear();
}

TSnoopThread::TSnoopThread(TCustomSnoop* Component) : Component(Component) {
#ifndef _WIN32
    WakeFd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
#endif
}

TSnoopThread::~TSnoopThread() {
    Shutdown();
#ifndef _WIN32
    if (WakeFd >= 0)
        close(WakeFd);
#endif
}

bool TSnoopThread::Close() {
    Terminate();
#ifndef _WIN32
    // A loop waiting for a quiet link hears the stop at once, whatever the read time-out.
    if (WakeFd >= 0)
        eventfd_write(WakeFd, 1);
#endif
    const bool Closed = TVDThread::Close();
    VDWaitFor();
    return Closed;
}

void TSnoopThread::Run() {
    if (!Component)
        return;
    const bool Synchronised = Component->ThreadSafe;
    bool EndedByItself = true;
    try {
        if (Component->Helper) {
            THelperSource Source{*Component->Helper->Stream(), WakeFd};
            EndedByItself = ReadLoop(Source, Synchronised);
        } else {
            pcap_t* Handle = Component->PcapHandle;
            bool CanWait = false;
#ifndef _WIN32
            // Live capture without blocking reads: "nothing ready" tells when to hand a batch
            // over, and the wait for more also hears the stop.
            char Error[PCAP_ERRBUF_SIZE];
            CanWait = Component->CaptureFile.isEmpty() && pcap_get_selectable_fd(Handle) >= 0 &&
                      pcap_setnonblock(Handle, 1, Error) == 0;
#endif
            TLibrarySource Source{Handle, CanWait, WakeFd};
            EndedByItself = ReadLoop(Source, Synchronised);
        }
    } catch (...) {
        NotifyEnded();
        throw;
    }
    if (EndedByItself)
        NotifyEnded();
}

void TSnoopThread::NotifyEnded() {
    QMetaObject::invokeMethod(Component, [Snoop = Component] {
        if (Snoop->OnCaptureEnded)
            Snoop->OnCaptureEnded();
    });
}

// Reads until Terminated, the end of the file or a read error; true when it ended by itself.
template <class TSource> bool TSnoopThread::ReadLoop(TSource& Source, bool Synchronised) {
    TBatch Batch;
    QElapsedTimer SinceCounts;
    SinceCounts.start();
    while (!Terminated()) {
        if (SinceCounts.elapsed() >= CountsEveryMs) {
            Component->SampleCounts();
            SinceCounts.restart();
        }
        const pcap_pkthdr* Header = nullptr;
        const uint8_t* Data = nullptr;
        const int Result = Source.Next(&Header, &Data);
        if (Terminated())
            return false;
        if (Result == 1) {
            if (!Synchronised) {
                Deliver(Header, Data);
                continue;
            }
            Batch.Add(Header, Data);
            if (Batch.Full())
                Flush(Batch);
            continue;
        }
        Flush(Batch);
        if (Result == 0) {
            // A read time-out of 0 means "as long as it takes"; the stop ends any wait.
            Source.Wait(Component->ReadTimeout > 0 ? Component->ReadTimeout : IdleWaitMs);
            continue;
        }
        if (Result == -1) {
            Component->SetLastError(
                QStringLiteral("Snoop Error: pcap_next_ex return -1 (%1)").arg(Source.Error()));
            TraceFmt("[Snoop] TSnoopThread.Run pcap_next_ex return -1 (%s)",
                     {Component->LastError()});
        }
        return true; // -1, the end of a capture file (-2), or anything else: nothing delivered
    }
    return false;
}

void TSnoopThread::Deliver(const pcap_pkthdr* Header, const uint8_t* Data) {
    Component->PacketHeader = Header;
    Component->PacketData = Data;
    Component->DoCapture();
}

void TSnoopThread::Flush(TBatch& Batch) {
    if (Batch.Empty())
        return;
    Synchronize([&] {
        for (size_t I = 0; I < Batch.Headers.size() && !Terminated(); ++I)
            Deliver(&Batch.Headers[I], Batch.Bytes.data() + Batch.Offsets[I]);
    });
    Batch.Clear();
}
