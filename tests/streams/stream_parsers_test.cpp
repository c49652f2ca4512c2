/*
 * Parses HLS playlists and DASH manifests into their structures and builds a TStreamInfo from
 * them, then checks its summary, size estimate, live flag, JSON form and which URLs it claims. For
 * HLS, ParseHlsPlaylist reads a master playlist and then each media playlist it points to, and
 * StreamFromHlsMaster joins them through a hash keyed by the resolved URL. StreamFromHlsMedia
 * builds a stream from a media playlist on its own. For DASH, ParseDashManifest yields periods,
 * adaptation sets and representations, which StreamFromDash turns into one stream. Malformed,
 * mixed or oversized input makes a parse return nothing and fill the error string.
 */
#include "streams/stream_info.h"

#include <QJsonArray>
#include <gtest/gtest.h>

namespace {
const QUrl MasterUrl(QStringLiteral("http://media.test/show/master.m3u8?token=1"));

// The byte order mark, the CRLF line endings and the comment line all have to be skipped. The
// first variant's path is relative and the second's is absolute on the same host.
const QByteArray Master =
    "\xEF\xBB\xBF#EXTM3U\r\n"
    "#EXT-X-VERSION:6\r\n"
    "#EXT-X-MEDIA:TYPE=AUDIO,GROUP-ID=\"aac\",NAME=\"English, main\","
    "LANGUAGE=\"en\",DEFAULT=YES,URI=\"audio/en.m3u8\"\r\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=800000,RESOLUTION=640x360,"
    "CODECS=\"avc1.4d401e,mp4a.40.2\",AUDIO=\"aac\"\r\n"
    "low/index.m3u8\r\n"
    "# a comment\r\n"
    "#EXT-X-STREAM-INF:BANDWIDTH=2500000,RESOLUTION=1280x720,AUDIO=\"aac\"\r\n"
    "/show/high/index.m3u8\r\n";

// Three segments of 4.0 s, 3.5 s and 4 s, which is 11.5 s in all, numbered from 7. The AES-128 key
// covers only the first segment because METHOD=NONE follows it, and the second segment starts
// after a discontinuity. The init URI is a parameter so that each test can resolve it against a
// different base.
QByteArray MediaPlaylist(const char* Init) {
    return QByteArray("#EXTM3U\n#EXT-X-TARGETDURATION:4\n#EXT-X-MEDIA-SEQUENCE:7\n"
                      "#EXT-X-MAP:URI=\"") +
           Init +
           "\"\n#EXT-X-KEY:METHOD=AES-128,URI=\"https://keys.test/k?id=9\",IV=0x0102\n"
           "#EXTINF:4.0,\nseg7.m4s\n#EXT-X-KEY:METHOD=NONE\n#EXT-X-DISCONTINUITY\n"
           "#EXTINF:3.5,title, with comma\nseg8.m4s\n#EXTINF:4,\nseg9.m4s\n#EXT-X-ENDLIST\n";
}
} // namespace

// A master playlist, its two variants and its audio rendition make one stream: the best quality
// first, the length of the media playlists, and every resource of it (and only those) claimed.
TEST(StreamParsers, an_hls_master_and_its_media_playlists_make_one_stream) {
    QString Error;
    const auto Parsed = ParseHlsPlaylist(Master, MasterUrl, &Error);
    ASSERT_TRUE(Parsed) << Error.toStdString();
    ASSERT_TRUE(Parsed->IsMaster);
    // Variants keep the playlist's order here: the low one first. Sorting by quality happens only
    // in the stream built below.
    ASSERT_EQ(Parsed->Variants.size(), 2);
    EXPECT_EQ(Parsed->Variants[0].Codecs, QStringLiteral("avc1.4d401e,mp4a.40.2"));
    EXPECT_EQ(Parsed->Variants[0].Uri.toString(),
              QStringLiteral("http://media.test/show/low/index.m3u8"));
    EXPECT_EQ(Parsed->Renditions.first().Name, QStringLiteral("English, main"));
    EXPECT_TRUE(Parsed->Renditions.first().IsDefault);

    QHash<QUrl, THlsPlaylist> Media;
    // Every variant and the audio rendition get the same media playlist. Because init.mp4 is
    // resolved against each playlist's own URL, the audio one becomes show/audio/init.mp4.
    for (const char* Variant : {"low/index.m3u8", "high/index.m3u8", "audio/en.m3u8"}) {
        const QUrl Url = MasterUrl.resolved(QUrl(QString::fromLatin1(Variant)));
        Media.insert(Url, *ParseHlsPlaylist(MediaPlaylist("init.mp4"), Url));
    }
    const TStreamInfo Stream = StreamFromHlsMaster(MasterUrl, *Parsed, Media);
    // The 1280×720 comes from the 2500000-bandwidth variant, which is put first. 0:12 is the 11.5
    // s duration as the summary shows it, and AES-128 comes from the key tag.
    EXPECT_EQ(Stream.Summary(), QStringLiteral("HLS, 1280\u00D7720, 2 qualities, 0:12, AES-128"));
    EXPECT_EQ(Stream.Qualities.first().Bandwidth, 2500000);
    EXPECT_EQ(Stream.Qualities.first().Segments, 3);
    // Bandwidth in bits per second times the 11.5 s duration, divided by 8: 2500000 × 11.5 / 8 =
    // 3593750 bytes.
    EXPECT_EQ(Stream.EstimatedSize(), qint64(2500000 * 11.5 / 8));
    EXPECT_FALSE(Stream.Live);
    ASSERT_EQ(Stream.Audio.size(), 1);

    // Claimed: the master itself, a variant spelled with an upper-case scheme and host and the
    // default port 80, segments and the init file beside any playlist, the key URL, and a segment
    // number the playlist has not listed yet.
    for (const char* Own :
         {"http://media.test/show/master.m3u8?token=1",
          "HTTP://Media.Test:80/show/high/index.m3u8", // another spelling
          "http://media.test/show/low/seg8.m4s", "http://media.test/show/audio/init.mp4",
          "https://keys.test/k?id=9", "http://media.test/show/high/seg10.m4s"}) // added later
        EXPECT_TRUE(Stream.Claims(QString::fromLatin1(Own))) << Own;
    // Not claimed: another file in the folder that is not a segment, a file in a subfolder, and
    // the same path on another host.
    for (const char* Other :
         {"http://media.test/show/trailer.mp4", "http://media.test/show/high/sub/seg1.ts",
          "http://other.test/show/high/seg8.m4s"})
        EXPECT_FALSE(Stream.Claims(QString::fromLatin1(Other))) << Other;

    const QJsonObject Json = Stream.ToJson();
    EXPECT_EQ(Json.value(QStringLiteral("qualities")).toArray().size(), 2);
    EXPECT_EQ(Json.value(QStringLiteral("duration")).toDouble(), 11.5);
}

// The tags that change the segments after them: keys (and their end), maps, byte ranges whose
// offset follows the last range of the same resource, the sequence numbers, discontinuities.
TEST(StreamParsers, an_hls_media_playlist_keeps_what_each_tag_says_of_its_segments) {
    const QUrl Base(QStringLiteral("http://media.test/a/b/list.m3u8"));
    // ../init.mp4 resolved against /a/b/ gives /a/init.mp4, as checked below.
    const auto Media = ParseHlsPlaylist(MediaPlaylist("../init.mp4"), Base);
    ASSERT_TRUE(Media);
    ASSERT_EQ(Media->Segments.size(), 3);
    EXPECT_EQ(Media->Segments[0].Sequence, 7);
    EXPECT_EQ(Media->Segments[2].Sequence, 9);
    // KeyIndex points into Keys. After METHOD=NONE it is -1.
    EXPECT_EQ(Media->Segments[0].KeyIndex, 0);
    EXPECT_EQ(Media->Segments[1].KeyIndex, -1);
    EXPECT_TRUE(Media->Segments[1].Discontinuity);
    EXPECT_FALSE(Media->Segments[2].Discontinuity);
    // The IV 0x0102 is padded with zeros on the left to the 16 bytes of an AES block.
    EXPECT_EQ(Media->Keys[0].Iv.toHex(), QByteArray("00000000000000000000000000000102"));
    EXPECT_EQ(Media->Maps[0].Uri.toString(), QStringLiteral("http://media.test/a/init.mp4"));
    EXPECT_DOUBLE_EQ(Media->TotalDuration(), 11.5);
    EXPECT_TRUE(Media->EndList);

    // 1000@500 gives offset 500 and length 1000. The next range of all.ts has no offset, so it
    // starts where the last one ended: 500 + 1000 = 1500. other.ts has no earlier range, so its
    // offset is 0.
    const QByteArray Ranges = "#EXTM3U\n#EXT-X-TARGETDURATION:2\n"
                              "#EXTINF:2,\n#EXT-X-BYTERANGE:1000@500\nall.ts\n"
                              "#EXTINF:2,\n#EXT-X-BYTERANGE:2000\nall.ts\n"
                              "#EXTINF:2,\n#EXT-X-BYTERANGE:300\nother.ts\n";
    const auto Ranged = ParseHlsPlaylist(Ranges, Base);
    ASSERT_TRUE(Ranged);
    EXPECT_EQ(Ranged->Segments[0].Range.Offset, 500);
    EXPECT_EQ(Ranged->Segments[1].Range.Offset, 1500);
    EXPECT_EQ(Ranged->Segments[1].Range.Length, 2000);
    EXPECT_EQ(Ranged->Segments[2].Range.Offset, 0);
    const TStreamInfo Live = StreamFromHlsMedia(Base, *Ranged);
    EXPECT_TRUE(Live.Live); // no EXT-X-ENDLIST
    EXPECT_EQ(Live.Summary(), QStringLiteral("HLS, 1 quality, live"));

    QString Error;
    EXPECT_FALSE(ParseHlsPlaylist("<html>not found</html>", Base, &Error));
    EXPECT_FALSE(Error.isEmpty());
    // Variant tags and segments in one playlist are refused, because it would be a master and a
    // media playlist at once.
    EXPECT_FALSE(ParseHlsPlaylist("#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=1\na.m3u8\n"
                                  "#EXTINF:2,\nb.ts\n",
                                  Base));
    // Numbers that are no numbers are zero, never negative or infinite.
    const auto Odd = ParseHlsPlaylist("#EXTM3U\n#EXTINF:-3,\na.ts\n#EXTINF:1e999,\nb.ts\n"
                                      "#EXT-X-STREAM-INF:RESOLUTION=99999999999x-1\nv.m3u8\n",
                                      Base);
    EXPECT_FALSE(Odd); // segments and a variant together
    // -3 and 1e999, which overflows to infinity, both count as 0, so the total is 0.
    const auto Odd2 = ParseHlsPlaylist("#EXTM3U\n#EXTINF:-3,\na.ts\n#EXTINF:1e999,\nb.ts\n", Base);
    ASSERT_TRUE(Odd2);
    EXPECT_EQ(Odd2->TotalDuration(), 0);
}

namespace {
// Two periods. The first has a 20 s duration, and the second has none and ends with the 30 s
// presentation. The video uses a template with a timeline, the audio a segment list of byte ranges
// in one file with its own BaseURL, and the text set one whole file. The second period's only
// representation is one file at an absolute URL under content protection.
const QByteArray Dash = R"(<?xml version="1.0"?>
<MPD xmlns="urn:mpeg:dash:schema:mpd:2011" type="static" mediaPresentationDuration="PT30S">
  <BaseURL>content/</BaseURL>
  <Period id="p0" duration="PT20S">
    <AdaptationSet contentType="video" mimeType="video/mp4">
      <SegmentTemplate timescale="1000" initialization="init-$RepresentationID$.m4s"
                       media="chunk-$RepresentationID$-$Number%05d$.m4s" startNumber="1">
        <SegmentTimeline><S t="0" d="4000" r="2"/><S d="2000" r="-1"/></SegmentTimeline>
      </SegmentTemplate>
      <Representation id="v1" bandwidth="3000000" width="1920" height="1080" codecs="avc1.640028"/>
      <Representation id="v0" bandwidth="900000" width="640" height="360"/>
    </AdaptationSet>
    <AdaptationSet contentType="audio" lang="en">
      <Representation id="a0" bandwidth="128000" codecs="mp4a.40.2">
        <BaseURL>audio/</BaseURL>
        <SegmentList timescale="10" duration="100">
          <Initialization sourceURL="a.mp4" range="0-799"/>
          <SegmentURL media="a.mp4" mediaRange="800-1799"/>
          <SegmentURL media="a.mp4" mediaRange="1800-2999"/>
        </SegmentList>
      </Representation>
    </AdaptationSet>
    <AdaptationSet mimeType="text/vtt" lang="de"><Representation id="t0" bandwidth="100">
      <BaseURL>subs/de.vtt</BaseURL></Representation></AdaptationSet>
  </Period>
  <Period id="p1">
    <AdaptationSet contentType="video">
      <ContentProtection schemeIdUri="urn:mpeg:dash:mp4protection:2011" value="cenc"/>
      <Representation id="ad" bandwidth="1000">
        <BaseURL>http://ads.test/ad.mp4</BaseURL>
        <SegmentBase indexRange="100-200"><Initialization range="0-99"/></SegmentBase>
      </Representation>
    </AdaptationSet>
  </Period>
</MPD>)";
} // namespace

// Templates with timelines (repeats, a repeat to the period's end), segment lists with ranges,
// one file per representation, BaseURL at each level, periods that end where the next begins.
TEST(StreamParsers, a_dash_manifest_lists_the_segments_of_every_representation) {
    const QUrl Url(QStringLiteral("http://media.test/dash/stream.mpd"));
    QString Error;
    const auto Manifest = ParseDashManifest(Dash, Url, &Error);
    ASSERT_TRUE(Manifest) << Error.toStdString();
    ASSERT_EQ(Manifest->Periods.size(), 2);
    // The second period lasts from 20 s to the presentation's 30 s, so 10 s.
    EXPECT_EQ(Manifest->Periods[0].Duration, 20);
    EXPECT_EQ(Manifest->Periods[1].Duration, 10); // up to the presentation's end

    const TDashRepresentation& Video = Manifest->Periods[0].AdaptationSets[0].Representations[0];
    EXPECT_EQ(Video.InitUri.toString(),
              QStringLiteral("http://media.test/dash/content/init-v1.m4s"));
    // 3 × 4 s, then 2 s pieces up to 20 s.
    ASSERT_EQ(Video.Segments.size(), 7);
    EXPECT_EQ(Video.Segments[0].Uri.toString(),
              QStringLiteral("http://media.test/dash/content/chunk-v1-00001.m4s"));
    EXPECT_EQ(Video.Segments[6].Uri.fileName(), QStringLiteral("chunk-v1-00007.m4s"));
    const TDashRepresentation& Audio = Manifest->Periods[0].AdaptationSets[1].Representations[0];
    // Initialization range 0-799 is inclusive, so it is 800 bytes. mediaRange 1800-2999 starts at
    // offset 1800.
    EXPECT_EQ(Audio.InitRange.Length, 800);
    ASSERT_EQ(Audio.Segments.size(), 2);
    EXPECT_EQ(Audio.Segments[1].Range.Offset, 1800);
    // The representation's audio/ is resolved against the manifest's content/, so the URL has both
    // levels.
    EXPECT_EQ(Audio.Segments[1].Uri.toString(),
              QStringLiteral("http://media.test/dash/content/audio/a.mp4"));
    // The set has no contentType, so its kind comes from the text/vtt mime type.
    EXPECT_EQ(Manifest->Periods[0].AdaptationSets[2].ContentType, QStringLiteral("text"));
    const TDashRepresentation& Ad = Manifest->Periods[1].AdaptationSets[0].Representations[0];
    // SegmentBase gives one segment for the whole file, and its init range 0-99 is 100 bytes.
    EXPECT_EQ(Ad.Segments.size(), 1);
    EXPECT_EQ(Ad.InitRange.Length, 100);

    const TStreamInfo Stream = StreamFromDash(Url, *Manifest);
    // DRM comes from the ContentProtection in the second period.
    EXPECT_EQ(Stream.Summary(), QStringLiteral("DASH, 1920\u00D71080, 2 qualities, 0:30, DRM"));
    EXPECT_EQ(Stream.Audio.size(), 1);
    EXPECT_EQ(Stream.Subtitles.size(), 1);
    // The best video and the audio bandwidth over the 30 s presentation: (3000000 + 128000) × 30 /
    // 8 = 11730000 bytes.
    EXPECT_EQ(Stream.EstimatedSize(), qint64((3000000 + 128000) * 30.0 / 8));
    EXPECT_TRUE(Stream.Claims(QStringLiteral("http://media.test/dash/content/chunk-v0-00003.m4s")));
    EXPECT_TRUE(Stream.Claims(QStringLiteral("http://media.test/dash/content/audio/a.mp4")));
    // A number past the listed ones still has the template's form.
    EXPECT_TRUE(Stream.Claims(QStringLiteral("http://media.test/dash/content/chunk-v1-00099.m4s")));
    // A URL counts only where the template's $Number$ would stand a number, so "x" there is not
    // claimed.
    EXPECT_FALSE(Stream.Claims(QStringLiteral("http://media.test/dash/content/chunk-v1-x.m4s")));
}

// A live manifest's template lists nothing yet claims what it will offer; what cannot be read, or
// asks for more than a manifest may, is refused with a reason.
TEST(StreamParsers, live_and_hostile_dash_manifests) {
    const QUrl Url(QStringLiteral("http://live.test/tv/live.mpd"));
    // type="dynamic" makes the manifest live. The template lists no segments, and its $Time$ has
    // no known end.
    const auto Live = ParseDashManifest(
        R"(<MPD type="dynamic" minimumUpdatePeriod="PT2S"><Period start="PT0S">
        <AdaptationSet mimeType="video/mp4"><SegmentTemplate duration="2" media="$RepresentationID$/$Time$.m4s"/>
        <Representation id="hd" bandwidth="5000000" height="720" width="1280"/></AdaptationSet>
        </Period></MPD>)",
        Url);
    ASSERT_TRUE(Live);
    const TStreamInfo Stream = StreamFromDash(Url, *Live);
    EXPECT_TRUE(Stream.Live);
    EXPECT_EQ(Stream.Summary(), QStringLiteral("DASH, 1280\u00D7720, 1 quality, live"));
    // A live stream has no length, so no size is estimated and -1 is returned.
    EXPECT_EQ(Stream.EstimatedSize(), -1);
    EXPECT_TRUE(Stream.Claims(QStringLiteral("http://live.test/tv/hd/123456.m4s")));

    // Refused: HTML, unterminated XML and text that is no XML. Also refused are a timeline that
    // repeats 999999999 times, and a 100000-hour period cut into 1-second segments, which would be
    // 360000000 of them.
    for (const QByteArray& Bad :
         {QByteArray("<html><body>404</body></html>"), QByteArray("<MPD><Period>"),
          QByteArray("not xml at all"),
          QByteArray(
              R"(<MPD><Period duration="PT1S"><AdaptationSet><SegmentTemplate media="$Number$">)"
              R"(<SegmentTimeline><S d="1" r="999999999"/></SegmentTimeline></SegmentTemplate>)"
              R"(<Representation id="x"/></AdaptationSet></Period></MPD>)"),
          QByteArray(R"(<MPD><Period duration="PT100000H"><AdaptationSet><SegmentTemplate )"
                     R"(media="$Number$" duration="1"/><Representation id="x"/></AdaptationSet>)"
                     R"(</Period></MPD>)")}) {
        QString Error;
        EXPECT_FALSE(ParseDashManifest(Bad, Url, &Error)) << Bad.toStdString();
        EXPECT_FALSE(Error.isEmpty());
    }

    // PT3M12.5S is 180 + 12.5 = 192.5 s, and P1DT2H is 86400 + 7200 = 93600 s. A bare PT, or text
    // that is not ISO 8601, gives no value.
    EXPECT_EQ(ParseIsoDuration(u"PT3M12.5S").value_or(-1), 192.5);
    EXPECT_EQ(ParseIsoDuration(u"P1DT2H").value_or(-1), 93600);
    EXPECT_FALSE(ParseIsoDuration(u"PT"));
    EXPECT_FALSE(ParseIsoDuration(u"3 minutes"));
    // 3723 s is 1 h, 2 min and 3 s. Minutes and seconds get two digits once there are hours.
    EXPECT_EQ(StreamLength(3723), QStringLiteral("1:02:03"));
}
