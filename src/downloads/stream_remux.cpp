/*
 * Copies the audio and video streams of several tracks into one MP4 file with libavformat, without
 * decoding. Each track's piece files are joined by TPieceReader behind a custom AVIOContext, so
 * the demuxer sees one seekable resource. TInput bundles that reader, its I/O context and its
 * demuxer context, and TInput's members are destroyed in reverse order: context, then I/O, then
 * reader. RemuxToMp4 opens every input and maps its streams, writes the header, then keeps reading
 * from the input whose clock lags, so packets reach the muxer roughly in time order. Any failure
 * returns a reason, and the deleters release whatever was opened.
 */
#include "downloads/stream_remux.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/error.h>
#include <libavutil/mem.h>
}

#include <QFile>
#include <algorithm>
#include <memory>
#include <vector>

namespace {
QString AvError(int Code) {
    char Text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(Code, Text, sizeof Text);
    return QString::fromLocal8Bit(Text);
}

struct TInputCloser {
    // With a caller-supplied pb, avformat_close_input leaves the I/O context open; TIoFree frees
    // it.
    void operator()(AVFormatContext* Context) const { avformat_close_input(&Context); }
};
struct TOutputCloser {
    void operator()(AVFormatContext* Context) const {
        // pb is opened by avio_open only after the streams are mapped, so an early return can find
        // it null.
        if (Context->pb)
            avio_closep(&Context->pb);
        avformat_free_context(Context);
    }
};
struct TPacketFree {
    void operator()(AVPacket* Packet) const { av_packet_free(&Packet); }
};

// The pieces of a track as one resource to the demuxer, read where they lie: no copy of them is
// made. It can be sought in, as an fMP4 reader asks.
class TPieceReader {
public:
    // Records where each file starts in the joined resource: with sizes 100, 50 and 200, Starts is
    // 0, 100, 150 and Total is 350.
    explicit TPieceReader(const QStringList& Files) {
        for (const QString& Name : Files) {
            Starts.push_back(Total);
            Sizes.push_back(QFile(Name).size());
            Total += Sizes.back();
        }
        Names = Files;
    }
    int Read(uint8_t* Into, int Wanted) {
        if (Position >= Total)
            return AVERROR_EOF;
        // upper_bound finds the first start past Position, and the piece before it holds Position:
        // at 120 with Starts 0, 100, 150 that is index 1. A zero-byte piece shares its start with
        // the next piece and is passed over.
        const size_t Index =
            size_t(std::upper_bound(Starts.begin(), Starts.end(), Position) - Starts.begin() - 1);
        // The open file changes only when a read crosses into another piece.
        if (Index != Open) {
            File.close();
            File.setFileName(Names[qsizetype(Index)]);
            if (!File.open(QIODevice::ReadOnly))
                return AVERROR(EIO);
            Open = Index;
        }
        // The seek is repeated on every read, because Seek only moves Position.
        if (!File.seek(Position - Starts[Index]))
            return AVERROR(EIO);
        // A read never crosses a piece's end: at Position 90 of a 100-byte first piece, asking 32
        // gives 10, and the next call opens the next file.
        const qint64 Got = File.read(reinterpret_cast<char*>(Into),
                                     qMin<qint64>(Wanted, Starts[Index] + Sizes[Index] - Position));
        // Zero bytes before the recorded end of a piece is reported as an I/O error, not as end of
        // file.
        if (Got <= 0)
            return AVERROR(EIO);
        Position += Got;
        return int(Got);
    }
    int64_t Seek(int64_t Offset, int Whence) {
        // AVSEEK_SIZE asks only for the resource's size.
        if (Whence & AVSEEK_SIZE)
            return Total;
        // Only the low two bits choose among SEEK_SET, SEEK_CUR and SEEK_END; flags such as
        // AVSEEK_FORCE are ignored.
        const int64_t Base = (Whence & 3) == SEEK_CUR   ? Position
                             : (Whence & 3) == SEEK_END ? Total
                                                        : 0;
        // A position past Total is accepted; the next Read then returns AVERROR_EOF.
        if (Base + Offset < 0)
            return AVERROR(EINVAL);
        Position = Base + Offset;
        return Position;
    }

private:
    QStringList Names;
    std::vector<qint64> Starts, Sizes;
    qint64 Total = 0;
    qint64 Position = 0;
    QFile File;
    // size_t(-1) matches no index, so the first read always opens a file.
    size_t Open = size_t(-1);
};

struct TIoFree {
    void operator()(AVIOContext* Io) const {
        // libav may replace the buffer while reading, so the buffer is freed through Io->buffer
        // rather than through the pointer first allocated.
        av_freep(&Io->buffer);
        avio_context_free(&Io);
    }
};

constexpr int IoBufferBytes = 256 * 1024;

struct TInput {
    std::unique_ptr<TPieceReader> Reader;
    std::unique_ptr<AVIOContext, TIoFree> Io;
    std::unique_ptr<AVFormatContext, TInputCloser> Context;
    std::vector<int> OutputIndex; // per input stream; -1 when not copied
    double Clock = 0;             // seconds of the last packet read
    bool Ended = false;
};
} // namespace

QString RemuxToMp4(const QList<QStringList>& Inputs, const QString& Output) {
    // Sources is declared before Out, so on any return the output context is freed first and the
    // inputs after it.
    std::vector<TInput> Sources(size_t(Inputs.size()));
    AVFormatContext* RawOut = nullptr;
    const QByteArray OutName = Output.toLocal8Bit();
    int Code = avformat_alloc_output_context2(&RawOut, nullptr, "mp4", OutName.constData());
    if (Code < 0 || !RawOut)
        return QStringLiteral("the MP4 writer cannot start (%1)").arg(AvError(Code));
    std::unique_ptr<AVFormatContext, TOutputCloser> Out(RawOut);

    for (qsizetype Index = 0; Index < Inputs.size(); ++Index) {
        TInput& Source = Sources[size_t(Index)];
        Source.Reader = std::make_unique<TPieceReader>(Inputs[Index]);
        // If avio_alloc_context fails, the buffer is still owned here and is freed below; the
        // write flag of 0 and the absent write callback make the context read-only.
        auto* Buffer = static_cast<unsigned char*>(av_malloc(IoBufferBytes));
        AVIOContext* Io =
            Buffer ? avio_alloc_context(
                         Buffer, IoBufferBytes, 0, Source.Reader.get(),
                         [](void* Reader, uint8_t* Into, int Size) {
                             return static_cast<TPieceReader*>(Reader)->Read(Into, Size);
                         },
                         nullptr,
                         [](void* Reader, int64_t Offset, int Whence) {
                             return static_cast<TPieceReader*>(Reader)->Seek(Offset, Whence);
                         })
                   : nullptr;
        if (!Io) {
            av_free(Buffer);
            return QStringLiteral("no memory to read track %1").arg(Index + 1);
        }
        Source.Io.reset(Io);
        AVFormatContext* Raw = avformat_alloc_context();
        if (!Raw)
            return QStringLiteral("no memory to read track %1").arg(Index + 1);
        Raw->pb = Io;
        // On failure avformat_open_input frees the context itself and nulls Raw, so Raw is handed
        // to Source.Context only after success.
        Code = avformat_open_input(&Raw, nullptr, nullptr, nullptr);
        if (Code < 0)
            return QStringLiteral("track %1 cannot be read (%2)").arg(Index + 1).arg(AvError(Code));
        Source.Context.reset(Raw);
        if ((Code = avformat_find_stream_info(Raw, nullptr)) < 0)
            return QStringLiteral("track %1 cannot be read (%2)").arg(Index + 1).arg(AvError(Code));
        for (unsigned Stream = 0; Stream < Raw->nb_streams; ++Stream) {
            const AVCodecParameters* In = Raw->streams[Stream]->codecpar;
            // Subtitle, data and unknown-codec streams keep the index -1, and their packets are
            // dropped in the loop.
            const bool Copied =
                (In->codec_type == AVMEDIA_TYPE_VIDEO || In->codec_type == AVMEDIA_TYPE_AUDIO) &&
                In->codec_id != AV_CODEC_ID_NONE;
            Source.OutputIndex.push_back(-1);
            if (!Copied)
                continue;
            AVStream* Target = avformat_new_stream(Out.get(), nullptr);
            if (!Target || avcodec_parameters_copy(Target->codecpar, In) < 0)
                return QStringLiteral("the MP4 writer cannot take track %1").arg(Index + 1);
            // A zero tag lets the MP4 muxer choose its own tag for the codec instead of keeping
            // the input container's tag.
            Target->codecpar->codec_tag = 0;
            // avformat_write_header may change this time base; packets are rescaled to the output
            // stream's value at write time, so they follow that change.
            Target->time_base = Raw->streams[Stream]->time_base;
            Source.OutputIndex.back() = int(Target->index);
        }
    }
    if (Out->nb_streams == 0)
        return QStringLiteral("the stream holds neither video nor sound");
    // A TS stream starts its clock where its encoder did (1.4 s, often): the file starts at 0.
    Out->avoid_negative_ts = AVFMT_AVOID_NEG_TS_MAKE_ZERO;
    if ((Code = avio_open(&Out->pb, OutName.constData(), AVIO_FLAG_WRITE)) < 0)
        return QStringLiteral("the file cannot be written (%1)").arg(AvError(Code));
    if ((Code = avformat_write_header(Out.get(), nullptr)) < 0)
        return QStringLiteral("the MP4 header cannot be written (%1)").arg(AvError(Code));

    // One packet is reused for every read; av_interleaved_write_frame takes its data and leaves it
    // blank.
    std::unique_ptr<AVPacket, TPacketFree> Packet(av_packet_alloc());
    for (;;) {
        // The input whose clock is behind goes next: the writer interleaves what it is given.
        TInput* Next = nullptr;
        // Ties go to the earlier input, and all clocks start at 0: with video at 2.00 s and audio
        // at 1.96 s, audio is read next.
        for (TInput& Source : Sources)
            if (!Source.Ended && (!Next || Source.Clock < Next->Clock))
                Next = &Source;
        if (!Next)
            break;
        Code = av_read_frame(Next->Context.get(), Packet.get());
        if (Code == AVERROR_EOF) {
            Next->Ended = true;
            continue;
        }
        if (Code < 0)
            return QStringLiteral("a track breaks off (%1)").arg(AvError(Code));
        // A stream that appears after the mapping has no entry and is treated as not copied.
        const int Target = Packet->stream_index < int(Next->OutputIndex.size())
                               ? Next->OutputIndex[size_t(Packet->stream_index)]
                               : -1;
        if (Target < 0) {
            av_packet_unref(Packet.get());
            continue;
        }
        const AVRational From = Next->Context->streams[Packet->stream_index]->time_base;
        // A packet without a dts leaves the clock where it was.
        if (Packet->dts != AV_NOPTS_VALUE)
            Next->Clock = double(Packet->dts) * av_q2d(From);
        av_packet_rescale_ts(Packet.get(), From, Out->streams[Target]->time_base);
        Packet->stream_index = Target;
        // The byte offset in the input means nothing in the output.
        Packet->pos = -1;
        if ((Code = av_interleaved_write_frame(Out.get(), Packet.get())) < 0)
            return QStringLiteral("the MP4 file cannot be written (%1)").arg(AvError(Code));
    }
    if ((Code = av_write_trailer(Out.get())) < 0)
        return QStringLiteral("the MP4 file cannot be finished (%1)").arg(AvError(Code));
    return {};
}
