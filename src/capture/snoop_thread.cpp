#include "capture/snoop_thread.h"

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
    pcap_t* Handle = Component->PcapHandle;
    const bool Synchronised = Component->ThreadSafe;
    bool CanWait = false;
#ifndef _WIN32
    // Live capture without blocking reads: "nothing ready" then tells when to hand a batch over.
    char Error[PCAP_ERRBUF_SIZE];
    CanWait = Synchronised && Component->CaptureFile.isEmpty() &&
              pcap_get_selectable_fd(Handle) >= 0 && pcap_setnonblock(Handle, 1, Error) == 0;
#endif
    bool EndedByItself = true;
    try {
        EndedByItself = ReadLoop(Handle, Synchronised, CanWait);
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
bool TSnoopThread::ReadLoop(pcap_t* Handle, bool Synchronised, bool CanWait) {
    TBatch Batch;
    while (!Terminated()) {
        pcap_pkthdr* Header = nullptr;
        const u_char* Data = nullptr;
        const int Result = pcap_next_ex(Handle, &Header, &Data);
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
#ifndef _WIN32
            if (CanWait) {
                pollfd Readable{pcap_get_selectable_fd(Handle), POLLIN, 0};
                poll(&Readable, 1, Component->ReadTimeout > 0 ? Component->ReadTimeout : 1);
            }
#endif
            continue;
        }
        if (Result == -1) {
            Component->SetLastError(QStringLiteral("Snoop Error: pcap_next_ex return -1 (%1)")
                                        .arg(QString::fromLocal8Bit(pcap_geterr(Handle))));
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
