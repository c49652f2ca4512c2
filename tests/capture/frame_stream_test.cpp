// The capture helper's stream as the program reads it: a pcap stream arriving on a pipe in
// pieces of any size, in either byte order, and broken streams refused with the reason.
#include "capture/frame_stream.h"

#include <QFile>
#include <QtEndian>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <thread>
#include <unistd.h>

namespace {
// The recorded capture in the fixture directory, read both by libpcap and through TFrameStream for
// comparison.
const QString Recorded = QStringLiteral(CORVELA_TEST_FIXTURES "/curl_wget_nginx.pcap");

// One frame as both readers report it: timestamp, original length and the captured bytes. The
// defaulted == compares all four.
struct TFrame {
    long Seconds, Micro;
    uint32_t Length;
    QByteArray Bytes;
    bool operator==(const TFrame&) const = default;
};

// Reads File with libpcap itself as the reference. A file that cannot be opened gives an empty
// list, which the caller's size check catches.
QList<TFrame> ReadWithLibrary(const QString& File) {
    char Error[PCAP_ERRBUF_SIZE];
    pcap_t* Handle = pcap_open_offline(File.toLocal8Bit().constData(), Error);
    QList<TFrame> Frames;
    pcap_pkthdr* Header;
    const u_char* Data;
    while (Handle && pcap_next_ex(Handle, &Header, &Data) == 1)
        Frames.append({Header->ts.tv_sec, Header->ts.tv_usec, Header->len,
                       QByteArray(reinterpret_cast<const char*>(Data), Header->caplen)});
    if (Handle)
        pcap_close(Handle);
    return Frames;
}

// The same capture with every header field in the other byte order.
QByteArray OtherByteOrder(QByteArray Stream) {
    // Reverses Bytes bytes in place, turning one little-endian field big-endian or back.
    const auto Flip = [&](qsizetype At, int Bytes) {
        std::reverse(Stream.begin() + At, Stream.begin() + At + Bytes);
    };
    // These are the fields of the 24-byte file header: magic, major and minor version, time zone,
    // sigfigs, snap length and link type.
    Flip(0, 4), Flip(4, 2), Flip(6, 2), Flip(8, 4), Flip(12, 4), Flip(16, 4), Flip(20, 4);
    for (qsizetype At = 24; At + 16 <= Stream.size();) {
        // The captured length is read before its bytes are flipped, so the fixture is taken to be
        // little-endian. The record then advances by its 16-byte header plus that length.
        const uint32_t Captured = qFromLittleEndian<uint32_t>(Stream.constData() + At + 8);
        for (int Field = 0; Field < 4; ++Field)
            Flip(At + 4 * Field, 4);
        At += 16 + Captured;
    }
    return Stream;
}

// Writes Stream into a pipe in pieces of varying size from another thread, and reads it back
// the way the capture thread does; the frames, and the last answer of Next.
QList<TFrame> ThroughPipe(const QByteArray& Stream, int* Last, QString* Error = nullptr) {
    int Pipe[2];
    EXPECT_EQ(pipe2(Pipe, O_NONBLOCK), 0);
    // Both ends start non-blocking. Clearing the write end's flags lets the writer wait on a full
    // pipe, while Next can still return at once with nothing.
    fcntl(Pipe[1], F_SETFL, 0); // the writer blocks, the reader does not
    std::thread Writer([&] {
        // The sizes cycle through the list, so headers and frames are split at many different
        // offsets, down to single bytes.
        const int Pieces[] = {1, 7, 16, 23, 100, 1500, 4096, 65536};
        for (qsizetype At = 0, I = 0; At < Stream.size(); ++I) {
            const qsizetype Size = std::min<qsizetype>(Pieces[I % 8], Stream.size() - At);
            EXPECT_EQ(write(Pipe[1], Stream.constData() + At, Size), Size);
            At += Size;
        }
        // Closing the write end is what lets the reader see the end of the stream and return -2.
        close(Pipe[1]);
    });
    TFrameStream Reader(Pipe[0]);
    QList<TFrame> Frames;
    if (Reader.ReadFileHeader(5000)) {
        EXPECT_EQ(Reader.LinkType(), DLT_EN10MB);
        const pcap_pkthdr* Header;
        const uint8_t* Data;
        while ((*Last = Reader.Next(&Header, &Data)) >= 0) {
            // Zero means no whole frame is buffered yet; Wait(100) lets more input arrive before
            // the next call.
            if (*Last == 0)
                Reader.Wait(100);
            else
                Frames.append({Header->ts.tv_sec, Header->ts.tv_usec, Header->len,
                               QByteArray(reinterpret_cast<const char*>(Data), Header->caplen)});
        }
    } else {
        *Last = -1;
    }
    Writer.join();
    // The read end is closed only after the writer has finished, so its writes never meet a closed
    // pipe.
    close(Pipe[0]);
    if (Error)
        *Error = Reader.Error();
    return Frames;
}

TEST(FrameStream, a_capture_in_pieces_of_any_size_reads_as_the_library_reads_it) {
    QFile File(Recorded);
    ASSERT_TRUE(File.open(QIODevice::ReadOnly));
    const QByteArray Stream = File.readAll();
    const QList<TFrame> Expected = ReadWithLibrary(Recorded);
    ASSERT_GT(Expected.size(), 20);
    // Both byte orders must give exactly the frames libpcap reads from the original file.
    for (const QByteArray& Order : {Stream, OtherByteOrder(Stream)}) {
        int Last = 0;
        EXPECT_EQ(ThroughPipe(Order, &Last), Expected);
        EXPECT_EQ(Last, -2) << "a clean end";
    }
}

TEST(FrameStream, broken_streams_end_with_the_reason) {
    QFile File(Recorded);
    ASSERT_TRUE(File.open(QIODevice::ReadOnly));
    const QByteArray Stream = File.readAll();
    // This is the offset where the second record's 16-byte header starts. It sums the 24-byte file
    // header, the first record header, and the first frame's captured length taken from offset 8
    // of that header.
    const qsizetype FirstFrame = 24 + 16 + qFromLittleEndian<uint32_t>(Stream.constData() + 24 + 8);
    int Last = 0;
    QString Error;

    // Cutting 30 bytes into the second record keeps its 16-byte header plus 14 data bytes. That
    // leaves the first frame readable and the second unfinished.
    EXPECT_EQ(ThroughPipe(Stream.left(FirstFrame + 30), &Last, &Error).size(), 1);
    EXPECT_EQ(Last, -1);
    EXPECT_EQ(Error, "the capture stream ended within a frame");

    QByteArray Huge = Stream.left(FirstFrame + 16);
    // Only the second record's header remains, with its captured length set to 300000; the stream
    // is refused by that length alone.
    qToLittleEndian<uint32_t>(300000, Huge.data() + FirstFrame + 8);
    EXPECT_EQ(ThroughPipe(Huge, &Last, &Error).size(), 1);
    EXPECT_EQ(Error, "the capture stream holds a frame of 300000 bytes");

    EXPECT_TRUE(ThroughPipe("HTTP/1.1 200 OK\r\n\r\nnot a capture", &Last, &Error).isEmpty());
    EXPECT_EQ(Error, "the capture stream does not start with a pcap file header");
    EXPECT_TRUE(ThroughPipe(Stream.left(10), &Last, &Error).isEmpty());
    // Ten bytes are fewer than the 24 bytes of a file header.
    EXPECT_EQ(Error, "the capture stream ended before its file header");
}
} // namespace
