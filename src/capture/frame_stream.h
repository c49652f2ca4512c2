#pragma once

#include <QString>
#include <cstdint>
#include <pcap/pcap.h>
#include <vector>

// Reads a capture stream in the classic pcap file format (either byte order, micro- or nanosecond
// stamps) from a descriptor that does not block, such as the capture helper's pipe: whatever has
// arrived is parsed, and "nothing yet" is an answer rather than a wait.
class TFrameStream {
public:
    explicit TFrameStream(int Descriptor) : Descriptor(Descriptor) {}

    // Largest frame a stream may carry; a record beyond it means the stream is broken.
    static constexpr uint32_t MaxFrameBytes = 262144;

    // 1: the next frame (Header and Data valid until the next call); 0: nothing complete has
    // arrived; -1: the stream is broken (Error says how); -2: it ended cleanly.
    int Next(const pcap_pkthdr** Header, const uint8_t** Data);
    // Waits up to TimeoutMs for more to arrive or the stream to end.
    void Wait(int TimeoutMs) const;
    // Waits up to TimeoutMs for the stream's file header; false when it ends or breaks first.
    bool ReadFileHeader(int TimeoutMs);
    // libpcap's DLT_ value from the file header; -1 before it was read.
    int LinkType() const { return Link; }
    const QString& Error() const { return ErrorText; }
    int Fd() const { return Descriptor; }

private:
    enum class TFill { More, Nothing, Ended, Failed };
    TFill Fill();
    size_t Available() const { return End - Start; }
    uint32_t Word(size_t Offset) const;
    int Broken(const QString& Text);
    bool ParseFileHeader();

    int Descriptor;
    std::vector<uint8_t> Buffer;
    size_t Start = 0, End = 0;
    bool Swapped = false, Nanoseconds = false;
    int Link = -1;
    uint32_t SnapLen = 0;
    pcap_pkthdr Current{};
    QString ErrorText;
};
