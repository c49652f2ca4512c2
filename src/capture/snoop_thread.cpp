#include "capture/snoop_thread.h"

#include "capture/capture_helper.h"
#include "capture/custom_snoop.h"
#include "capture/vd_trace.h"

#ifndef _WIN32
#include <poll.h>
#endif

#include <cstring>

namespace {
// A batch is handed over when the library has nothing more ready, or at these sizes.
constexpr size_t BatchFrames = 1024;
constexpr size_t BatchBytes = 1024 * 1024;

// A device or file opened in this process, read through the library.
struct TLibrarySource {
    pcap_t* Handle;
    bool CanWait;
    int Next(const pcap_pkthdr** Header, const uint8_t** Data) {
        pcap_pkthdr* Got = nullptr;
        const int Result = pcap_next_ex(Handle, &Got, Data);
        *Header = Got;
        return Result;
    }
    void Wait(int TimeoutMs) {
#ifndef _WIN32
        if (CanWait) {
            pollfd Readable{pcap_get_selectable_fd(Handle), POLLIN, 0};
            poll(&Readable, 1, TimeoutMs);
        }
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
    int Next(const pcap_pkthdr** Header, const uint8_t** Data) { return Stream.Next(Header, Data); }
    void Wait(int TimeoutMs) { Stream.Wait(TimeoutMs); }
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

TSnoopThread::TSnoopThread(TCustomSnoop* Component) : Component(Component) {}

TSnoopThread::~TSnoopThread() {
    Shutdown();
}

bool TSnoopThread::Close() {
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
            THelperSource Source{*Component->Helper->Stream()};
            EndedByItself = ReadLoop(Source, Synchronised);
        } else {
            pcap_t* Handle = Component->PcapHandle;
            bool CanWait = false;
#ifndef _WIN32
            // Live capture without blocking reads: "nothing ready" then tells when to hand a
            // batch over.
            char Error[PCAP_ERRBUF_SIZE];
            CanWait = Synchronised && Component->CaptureFile.isEmpty() &&
                      pcap_get_selectable_fd(Handle) >= 0 &&
                      pcap_setnonblock(Handle, 1, Error) == 0;
#endif
            TLibrarySource Source{Handle, CanWait};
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
    while (!Terminated()) {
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
            Source.Wait(Component->ReadTimeout > 0 ? Component->ReadTimeout : 1);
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
