/*
 * Parses classic pcap records out of a byte buffer that non-blocking reads from the descriptor
 * keep growing. ReadFileHeader has to succeed first: it reads until the 24-byte file header is
 * complete, polling while nothing is readable, then fixes the byte order, the time-stamp unit, the
 * snap length and the link type. Next refuses to run while Link is still -1. It hands out one
 * whole record at a time, pointing into Buffer, and reads more only when the record at Start is
 * incomplete. Fill moves the unread bytes to the front before each read, so a pointer handed out
 * earlier no longer holds its frame.
 */
#include "capture/frame_stream.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>

namespace {
constexpr size_t FileHeaderBytes = 24, RecordHeaderBytes = 16;
constexpr size_t ReadChunk = 1024 * 1024;
// Read in host order, the magic equals one of these when the file's byte order matches the host's,
// and equals its swapped form otherwise.
constexpr uint32_t MicroMagic = 0xa1b2c3d4, NanoMagic = 0xa1b23c4d;

uint32_t Swap(uint32_t V) {
    return (V >> 24) | ((V >> 8) & 0xff00) | ((V << 8) & 0xff0000) | (V << 24);
}
} // namespace

// Copies the field rather than casting, so any offset in the buffer is read safely.
uint32_t TFrameStream::Word(size_t Offset) const {
    uint32_t V;
    std::memcpy(&V, Buffer.data() + Start + Offset, sizeof V);
    return Swapped ? Swap(V) : V;
}

int TFrameStream::Broken(const QString& Text) {
    ErrorText = Text;
    return -1;
}

// Reads whatever the descriptor holds, keeping the unread bytes at the front of the buffer.
TFrameStream::TFill TFrameStream::Fill() {
    if (Start > 0) {
        std::memmove(Buffer.data(), Buffer.data() + Start, Available());
        End -= Start;
        Start = 0;
    }
    // Keeps at least ReadChunk free bytes after End for each read; the buffer only grows.
    if (Buffer.size() < End + ReadChunk)
        Buffer.resize(End + ReadChunk);
    const ssize_t Got = read(Descriptor, Buffer.data() + End, Buffer.size() - End);
    if (Got > 0) {
        End += size_t(Got);
        return TFill::More;
    }
    if (Got == 0)
        return TFill::Ended;
    // These read results mean "nothing yet", so Next can return 0 or ReadFileHeader can poll.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)
        return TFill::Nothing;
    ErrorText = QString::fromLocal8Bit(strerror(errno));
    return TFill::Failed;
}

bool TFrameStream::ParseFileHeader() {
    uint32_t Magic;
    std::memcpy(&Magic, Buffer.data() + Start, sizeof Magic);
    Swapped = Magic == Swap(MicroMagic) || Magic == Swap(NanoMagic);
    const uint32_t Native = Swapped ? Swap(Magic) : Magic;
    if (Native != MicroMagic && Native != NanoMagic) {
        Broken(QStringLiteral("the capture stream does not start with a pcap file header"));
        return false;
    }
    Nanoseconds = Native == NanoMagic;
    SnapLen = Word(16);
    // Only the low 28 bits of this header field are taken as the link type.
    Link = int(Word(20) & 0x0fffffff);
    Start += FileHeaderBytes;
    return true;
}

bool TFrameStream::ReadFileHeader(int TimeoutMs) {
    while (Available() < FileHeaderBytes) {
        const TFill Filled = Fill();
        if (Filled == TFill::Ended) {
            Broken(QStringLiteral("the capture stream ended before its file header"));
            return false;
        }
        if (Filled == TFill::Failed)
            return false;
        if (Filled == TFill::Nothing) {
            pollfd Readable{Descriptor, POLLIN, 0};
            if (poll(&Readable, 1, TimeoutMs) <= 0) {
                Broken(QStringLiteral("the capture stream sent no file header in time"));
                return false;
            }
        }
    }
    return ParseFileHeader();
}

int TFrameStream::Next(const pcap_pkthdr** Header, const uint8_t** Data) {
    if (Link < 0)
        return Broken(QStringLiteral("the capture stream's file header was not read"));
    for (;;) {
        if (Available() >= RecordHeaderBytes) {
            const uint32_t Captured = Word(8);
            // With a snap length of 96, the limit is 65535, so a 70000-byte record is refused.
            // MaxFrameBytes caps every record, whatever the file header says.
            if (Captured > MaxFrameBytes || (SnapLen > 0 && Captured > std::max(SnapLen, 65535u)))
                return Broken(
                    QStringLiteral("the capture stream holds a frame of %1 bytes").arg(Captured));
            if (Available() >= RecordHeaderBytes + Captured) {
                Current.ts.tv_sec = Word(0);
                // Nanosecond stamps are cut to microseconds, so 1500 ns becomes 1.
                Current.ts.tv_usec = Nanoseconds ? Word(4) / 1000 : Word(4);
                Current.caplen = Captured;
                Current.len = Word(12);
                *Header = &Current;
                *Data = Buffer.data() + Start + RecordHeaderBytes;
                // Start moves past a record only once all of its bytes are in the buffer.
                Start += RecordHeaderBytes + Captured;
                return 1;
            }
        }
        switch (Fill()) {
        case TFill::More:
            continue;
        case TFill::Nothing:
            return 0;
        case TFill::Ended:
            // A stream that ends between records ends cleanly; leftover bytes mean a record was
            // cut.
            return Available() == 0
                       ? -2
                       : Broken(QStringLiteral("the capture stream ended within a frame"));
        case TFill::Failed:
            return -1;
        }
    }
}

// The result of poll is ignored; the caller learns what arrived from its next call to Next.
void TFrameStream::Wait(int TimeoutMs) const {
    pollfd Readable{Descriptor, POLLIN, 0};
    poll(&Readable, 1, TimeoutMs);
}
