// An HLS playlist of any content, read as a master and as a media playlist would be, and the
// stream made of it asked everything the detection asks; a media playlist also planned as a
// download would plan it.
#include "streams/stream_info.h"
#include "streams/stream_plan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const QByteArray Text(reinterpret_cast<const char*>(Data), qsizetype(Size));
    const QUrl Base(QStringLiteral("http://media.example/show/master.m3u8"));
    const auto Playlist = ParseHlsPlaylist(Text, Base);
    if (!Playlist)
        return 0;
    const TStreamInfo Stream = Playlist->IsMaster
                                   ? StreamFromHlsMaster(Base, *Playlist, {{Base, *Playlist}})
                                   : StreamFromHlsMedia(Base, *Playlist);
    Stream.Summary();
    Stream.ToJson();
    Stream.EstimatedSize();
    Stream.Claims(QStringLiteral("http://media.example/show/seg1.ts"));
    if (!Playlist->IsMaster) {
        TStreamPlan Plan;
        AddHlsTrack(Plan, QStringLiteral("video"), *Playlist);
        Plan.Fingerprint();
    }
    return 0;
}
