// A DASH manifest of any content, the stream made of it asked everything the detection asks, and
// its download planned.
#include "streams/stream_info.h"
#include "streams/stream_plan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const QByteArray Text(reinterpret_cast<const char*>(Data), qsizetype(Size));
    const QUrl Base(QStringLiteral("http://media.example/dash/stream.mpd"));
    const auto Manifest = ParseDashManifest(Text, Base);
    if (!Manifest)
        return 0;
    const TStreamInfo Stream = StreamFromDash(Base, *Manifest);
    Stream.Summary();
    Stream.ToJson();
    Stream.EstimatedSize();
    Stream.Claims(QStringLiteral("http://media.example/dash/c/chunk-0-00001.m4s"));
    PlanFromDash(*Manifest, Stream.Qualities.isEmpty() ? QString() : Stream.Qualities.first().Id)
        .Fingerprint();
    return 0;
}
