/*
 * Tests how a TDownloadSettings job fills its row in a TDownloadListModel. SetUp adds the job's
 * line to the list. Each test then sets the job's Downloader fields and callbacks directly and
 * reads back the row's column texts. Stats stands in for the engine: it writes the engine's
 * counters and fires OnShowStats. This lets statistics formatting, progress rounding, status words
 * and proxy forwarding be checked without any network.
 */
#include "downloads/download_job.h"
#include "downloads/download_list_model.h"
#include "settings/activity_log.h"

#include <QLocale>
#include <gtest/gtest.h>

namespace {
using M = TDownloadListModel;

class DownloadJob : public testing::Test {
protected:
    static TMedia Clip() {
        TMedia Media;
        Media.FileName = QStringLiteral("clip");
        Media.Ext = QStringLiteral("flv");
        Media.Size = 10485760;
        Media.Url = QStringLiteral("http://h/clip.flv");
        return Media;
    }
    void SetUp() override {
        // The C locale fixes the decimal point in texts such as "10.2 MB". TearDown restores the
        // system locale so later tests see the machine's own.
        QLocale::setDefault(QLocale::c());
        Job.AddLine(List);
    }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
    // The column enum values index the line's Texts vector directly, hence the cast to size_t.
    QString Text(int Column) const { return List.LineOf(&Job)->Texts[size_t(Column)]; }
    // Elapsed is a fraction of a day, so 75.0 / 86400 is 75 seconds and shows as 00:01:15. The
    // callback receives the downloader itself as its argument.
    void Stats(qint64 Length, qint64 Received, double Percent, double Speed, double Days) {
        Job.Downloader->ContentLength = Length;
        Job.Downloader->TotalReceived = Received;
        Job.Downloader->Percent = Percent;
        Job.Downloader->Speed = Speed;
        Job.Downloader->Elapsed = Days;
        Job.Downloader->OnShowStats(Job.Downloader.get());
    }

    TActivityLog Log;
    TDownloadListModel List;
    // Declared after Log and List, so both exist when the job is built from them and both outlive
    // it at teardown. The job starts with no proxy.
    TDownloadSettings Job{Clip(), TProxySettings{PROXY_NONE, {}, {}}, Log};
};

TEST_F(DownloadJob, statistics_fill_the_line_once_per_update) {
    int Changes = 0;
    // Counting dataChanged shows that one Stats call updates every column in a single emission
    // rather than one per column.
    QObject::connect(&List, &QAbstractItemModel::dataChanged, [&] { ++Changes; });
    Stats(10485760, 5242880, 49.5, 800, 75.0 / 86400);
    EXPECT_EQ(Changes, 1);
    EXPECT_EQ(Text(M::colSize), "10.2 MB");
    EXPECT_EQ(Text(M::colCompleted), "5.1 MB");
    EXPECT_EQ(List.LineOf(&Job)->Progress, 50) << "49.5 rounds to the even 50";
    EXPECT_EQ(Text(M::colSpeed), "100 KB/s");
    EXPECT_EQ(Text(M::colElapsed), "00:01:15");
    // A second update with zero speed and one more second elapsed.
    Stats(10485760, 5242880, 50.5, 0, 76.0 / 86400);
    EXPECT_EQ(List.LineOf(&Job)->Progress, 50) << "50.5 rounds to the even 50";
    EXPECT_EQ(Text(M::colSpeed), "100 KB/s") << "a second without data keeps the speed";
    Job.SetStatus(dsPaused);
    EXPECT_EQ(Text(M::colSpeed), "0 KB/s") << "a paused line has no speed";
    Job.ShowSaved(10485760, 5242880); // as after a restart
    EXPECT_EQ(Text(M::colElapsed), "") << "the time of an earlier run is unknown, not 0";
    EXPECT_EQ(Text(M::colCompleted), "5.1 MB");
}

TEST_F(DownloadJob, the_line_starts_with_the_designed_texts) {
    EXPECT_EQ(Text(M::colName), "clip");
    EXPECT_EQ(Text(M::colSize), "10.2 MB");
    EXPECT_EQ(Text(M::colCompleted), "0 KB");
    EXPECT_EQ(Text(M::colProgress), "0 %");
    EXPECT_EQ(Text(M::colSpeed), "0 KB/s");
    EXPECT_EQ(Text(M::colElapsed), "0 s");
    EXPECT_EQ(Text(M::colStatus), "Downloading");
    EXPECT_EQ(Text(M::colURL), "http://h/clip.flv");
    // The loop ends on dsDownloading, leaving the line in its starting status. The literal check
    // after the loop pins StatusWord itself, which the loop only compares with itself.
    for (const TDownloadStatus S : {dsPaused, dsFinished, dsError, dsDownloading}) {
        Job.SetStatus(S);
        EXPECT_EQ(Text(M::colStatus), StatusWord(S));
    }
    EXPECT_EQ(StatusWord(dsError), "Error");
}

TEST_F(DownloadJob, proxy_settings_reach_the_engine) {
    Job.SetProxy({PROXY_HTTP, QStringLiteral("proxy.example"), QStringLiteral("3128")});
    EXPECT_EQ(Job.Downloader->Proxy, "proxy.example");
    EXPECT_EQ(Job.Downloader->ProxyPort, "3128");
    EXPECT_TRUE(Job.Downloader->SocksServer.isEmpty());
    // Switching to SOCKS must clear the HTTP proxy set just before. SocksLevel is filled in as "5"
    // although the settings carry only type, server and port.
    Job.SetProxy({PROXY_SOCKS, QStringLiteral("socks.example"), QStringLiteral("1080")});
    EXPECT_TRUE(Job.Downloader->Proxy.isEmpty());
    EXPECT_EQ(Job.Downloader->SocksServer, "socks.example");
    EXPECT_EQ(Job.Downloader->SocksPort, "1080");
    EXPECT_EQ(Job.Downloader->SocksLevel, "5");
    // The type here is free text rather than one of the PROXY_ constants. It must set neither
    // proxy, so a type that does not match exactly acts as none.
    Job.SetProxy({QStringLiteral("proxy_http"), QStringLiteral("x"), QStringLiteral("1")});
    EXPECT_TRUE(Job.Downloader->Proxy.isEmpty()) << "the comparison is exact";
    EXPECT_TRUE(Job.Downloader->SocksServer.isEmpty());
}
} // namespace
