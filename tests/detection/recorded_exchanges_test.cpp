// Real traffic: curl and wget fetching from nginx, recorded between two network namespaces by
// support/record_exchanges.sh (the desktop is 198.51.100.2).
#include "support/detection_rig.h"
#include "support/pcap_payloads.h"

#include <gtest/gtest.h>

namespace {
class RecordedExchanges : public testing::Test, public TDetectionRig {
protected:
    RecordedExchanges() : TDetectionRig(QStringLiteral(CORVELA_BIN_DIR "/formats.ini")) {
        Settings.MinFileSize = 10;
    }
};

TEST_F(RecordedExchanges, curl_and_wget_downloads_are_detected) {
    ASSERT_GT(
        FeedCaptureFile(QStringLiteral(CORVELA_TEST_FIXTURES "/curl_wget_nginx.pcap"), Detector),
        0);
    // Not reported: the page, a 2 KB clip under the minimum, an .exe served as video, a 404
    // page, and the first clip again in capitals.
    EXPECT_EQ(LogTexts(), (QStringList{
                              "Media detected (51200 Bytes): http://198.51.100.1/media/clip.mp4",
                              "Media detected (40960 Bytes): http://198.51.100.1/media/song.mp3",
                              "Media detected (20480 Bytes): http://198.51.100.1/media/movie.webm",
                              "Media detected (51200 Bytes): "
                              "http://198.51.100.1:8080/media/clip.mp4?start=0",
                          }));
    ASSERT_EQ(Shown.size(), 4);
    EXPECT_EQ(Shown[1].Format.ContentType, "audio/mpeg");
    EXPECT_EQ(Shown[1].FileName, "song");
    EXPECT_EQ(Shown[1].Ext, "mp3");
    EXPECT_EQ(Shown[3].FileName, "clip");
    EXPECT_EQ(Shown[3].Ext, "mp4") << "the query string makes the path's extension unusable";
    EXPECT_EQ(Detector.PendingRequests.Count(), 0) << "every request met its response";
}

TEST_F(RecordedExchanges, nothing_is_detected_from_the_server_side) {
    Detector.SetOwnIP(QStringLiteral("198.51.100.1"));
    FeedCaptureFile(QStringLiteral(CORVELA_TEST_FIXTURES "/curl_wget_nginx.pcap"), Detector);
    EXPECT_TRUE(Shown.isEmpty());
    EXPECT_EQ(Detector.PendingRequests.Count(), 0) << "its answers come from port 80";
}
} // namespace
