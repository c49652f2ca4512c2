// What downloading a stream in one quality means: the quality a person names, the pieces of each
// track with their keys and IVs, and the streams that cannot be downloaded, with the reason; and
// the AES-128 of the segments.
#include "downloads/aes128.h"
#include "streams/stream_plan.h"

#include <QUrl>
#include <gtest/gtest.h>
#include <openssl/evp.h>

namespace {
const QUrl Base(QStringLiteral("http://media.example/s/index.m3u8"));

TEST(StreamPlan, qualities_by_name_and_the_pieces_of_an_hls_track) {
    TStreamInfo Stream;
    // Qualities are listed from highest to lowest, so index 0 is expected for the best and index 2
    // for the worst.
    for (const auto& [Height, Bandwidth] :
         {std::pair{720, 2500000}, {360, 900000}, {180, 300000}}) {
        TStreamQuality Quality;
        Quality.Height = Height;
        Quality.Bandwidth = Bandwidth;
        Stream.Qualities.append(Quality);
    }
    // An empty name is expected to choose like "best", and "BEST" shows that case does not matter.
    EXPECT_EQ(ChooseQuality(Stream, QStringLiteral("")), 0);
    EXPECT_EQ(ChooseQuality(Stream, QStringLiteral("BEST")), 0);
    EXPECT_EQ(ChooseQuality(Stream, QStringLiteral("worst")), 2);
    EXPECT_EQ(ChooseQuality(Stream, QStringLiteral("360p")), 1);
    // A height that no quality has gives -1, not the nearest height.
    EXPECT_EQ(ChooseQuality(Stream, QStringLiteral("1080p")), -1);
    // Distances from 1000000 are 1500000 to 2500000, 100000 to 900000 and 700000 to 300000, so
    // index 1 wins.
    EXPECT_EQ(ChooseQuality(Stream, QStringLiteral("1000000")), 1) << "the nearest bandwidth";
    EXPECT_EQ(ChooseQuality(Stream, QStringLiteral("fast")), -1);
    // A stream with no qualities gives -1 for any name, even "best".
    EXPECT_EQ(ChooseQuality({}, QStringLiteral("best")), -1);

    // Keys by their URL, once; the IV from the tag, else from the media sequence number; an
    // init section before the first segment and again after it changes.
    const auto Media = ParseHlsPlaylist(
        "#EXTM3U\n#EXT-X-MEDIA-SEQUENCE:7\n#EXT-X-MAP:URI=\"init.mp4\"\n"
        "#EXT-X-KEY:METHOD=AES-128,URI=\"k1\"\n#EXTINF:2,\na.m4s\n"
        "#EXT-X-KEY:METHOD=AES-128,URI=\"k1\",IV=0x000102030405060708090a0b0c0d0e0f\n"
        "#EXTINF:2,\n#EXT-X-BYTERANGE:500@100\nb.m4s\n#EXT-X-DISCONTINUITY\n"
        "#EXT-X-MAP:URI=\"init2.mp4\"\n#EXT-X-KEY:METHOD=NONE\n#EXTINF:2,\nc.m4s\n#EXT-X-ENDLIST\n",
        Base);
    ASSERT_TRUE(Media);
    TStreamPlan Plan;
    AddHlsTrack(Plan, QStringLiteral("video"), *Media);
    ASSERT_TRUE(Plan.Refusal.isEmpty());
    ASSERT_EQ(Plan.Tracks.size(), 1);
    const QList<TStreamPiece>& Pieces = Plan.Tracks[0].Pieces;
    // The five pieces are init.mp4, a.m4s, b.m4s, then init2.mp4 after the new map, then c.m4s.
    ASSERT_EQ(Pieces.size(), 5);
    EXPECT_TRUE(Pieces[0].Init);
    // a.m4s has no IV attribute, so its IV is its media sequence number 7 written as a 16-byte
    // big-endian value.
    EXPECT_EQ(Pieces[1].Iv.toHex(), "00000000000000000000000000000007");
    EXPECT_EQ(Pieces[2].Iv.toHex(), "000102030405060708090a0b0c0d0e0f");
    // Both key tags name URI k1, so the two segments share one key index and Plan.Keys lists that
    // URL once.
    EXPECT_EQ(Pieces[1].Key, Pieces[2].Key);
    EXPECT_EQ(Plan.Keys, QList<QUrl>{QUrl("http://media.example/s/k1")});
    // "#EXT-X-BYTERANGE:500@100" is a length of 500 starting at offset 100.
    EXPECT_EQ(Pieces[2].Range.Offset, 100);
    EXPECT_EQ(Pieces[2].Range.Length, 500);
    EXPECT_EQ(Pieces[3].Url, QUrl("http://media.example/s/init2.mp4"));
    // METHOD=NONE leaves c.m4s unencrypted, which is shown by the key index -1.
    EXPECT_EQ(Pieces[4].Key, -1);
    // The duration is the sum of the three EXTINF values, 2+2+2, and #EXT-X-ENDLIST makes the plan
    // not live.
    EXPECT_DOUBLE_EQ(Plan.Duration, 6);
    EXPECT_FALSE(Plan.Live);

    // The same pieces make the same fingerprint; another set of pieces another.
    TStreamPlan Again;
    AddHlsTrack(Again, QStringLiteral("video"), *Media);
    EXPECT_EQ(Again.Fingerprint(), Plan.Fingerprint());
    // Dropping one piece has to change the fingerprint.
    Again.Tracks[0].Pieces.removeLast();
    EXPECT_NE(Again.Fingerprint(), Plan.Fingerprint());
}

TEST(StreamPlan, protected_streams_are_refused_with_the_reason) {
    // Builds a one-segment playlist around the given key tag and returns the refusal text of its
    // plan.
    const auto Refusal = [](const QByteArray& Key) {
        TStreamPlan Plan;
        AddHlsTrack(Plan, QStringLiteral("video"),
                    *ParseHlsPlaylist("#EXTM3U\n" + Key + "\n#EXTINF:2,\na.ts\n", Base));
        return Plan.Refusal;
    };
    EXPECT_TRUE(Refusal("#EXT-X-KEY:METHOD=SAMPLE-AES,URI=\"skd://x\"").contains("SAMPLE-AES"));
    EXPECT_TRUE(
        Refusal("#EXT-X-KEY:METHOD=AES-128,URI=\"k\",KEYFORMAT=\"com.apple.streamingkeydelivery\"")
            .contains("DRM"));
    // Plain AES-128 with no KEYFORMAT is expected to give no refusal.
    EXPECT_TRUE(Refusal("#EXT-X-KEY:METHOD=AES-128,URI=\"k\"").isEmpty());

    const auto Manifest = ParseDashManifest(
        "<MPD mediaPresentationDuration=\"PT4S\"><Period><AdaptationSet contentType=\"video\">"
        "<ContentProtection schemeIdUri=\"urn:mpeg:dash:mp4protection:2011\"/>"
        "<Representation id=\"v\" bandwidth=\"1\"><BaseURL>v.mp4</BaseURL></Representation>"
        "</AdaptationSet></Period></MPD>",
        QUrl("http://media.example/d/m.mpd"));
    ASSERT_TRUE(Manifest);
    // A ContentProtection element on the adaptation set is expected to refuse the DASH plan with a
    // reason naming DRM.
    EXPECT_TRUE(PlanFromDash(*Manifest, QStringLiteral("v")).Refusal.contains("DRM"));
}

// Decryption against OpenSSL's own encryption, and what is not a whole encrypted segment.
TEST(StreamPlan, aes_128_segments_decrypt_to_their_clear_bytes) {
    // A 16-byte key, and an IV made of 15 zero bytes followed by 7.
    const QByteArray Key = "0123456789abcdef", Iv = QByteArray(15, '\0') + '\x07';
    const QByteArray Clear = QByteArray(1000, 'x') + "end";
    // EVP's default PKCS#7 padding takes the 1003 clear bytes up to 1008, so one extra block of
    // room is enough.
    QByteArray Sealed(Clear.size() + 16, '\0');
    int Written = 0, Last = 0;
    EVP_CIPHER_CTX* Context = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(Context, EVP_aes_128_cbc(), nullptr,
                       reinterpret_cast<const unsigned char*>(Key.constData()),
                       reinterpret_cast<const unsigned char*>(Iv.constData()));
    EVP_EncryptUpdate(Context, reinterpret_cast<unsigned char*>(Sealed.data()), &Written,
                      reinterpret_cast<const unsigned char*>(Clear.constData()), int(Clear.size()));
    EVP_EncryptFinal_ex(Context, reinterpret_cast<unsigned char*>(Sealed.data()) + Written, &Last);
    EVP_CIPHER_CTX_free(Context);
    // The buffer is cut to what was actually produced, Written + Last, which is 1008 bytes.
    Sealed.truncate(Written + Last);

    EXPECT_EQ(DecryptAes128Cbc(Sealed, Key, Iv), Clear);
    // With the wrong key the output can be garbage or a padding failure, and either way it must
    // differ from Clear.
    EXPECT_NE(DecryptAes128Cbc(Sealed, "fedcba9876543210", Iv), Clear) << "another key";
    // 1007 bytes are not whole 16-byte blocks, so the call is expected to fail.
    EXPECT_FALSE(DecryptAes128Cbc(Sealed.chopped(1), Key, Iv)) << "not whole blocks";
    EXPECT_FALSE(DecryptAes128Cbc({}, Key, Iv));
    // An 8-byte key is too short for AES-128 and is expected to be rejected.
    EXPECT_FALSE(DecryptAes128Cbc(Sealed, Key.left(8), Iv));
}
} // namespace
