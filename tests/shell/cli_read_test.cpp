/*
 * Runs the built corvela-cli with its read command on recorded packet captures and checks the exit
 * status, standard output and standard error of each run. Read puts the subcommand in front of the
 * arguments, waits for the process and returns all three results in a TRead. Every run points
 * --settings at a file from a TTempPlaces. Across the tests, status 0 is a finished read, 1 an
 * input that cannot be used, and 2 refused arguments.
 */
#include "support/temp_places.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace {
struct TRead {
    int Status;
    QByteArray Out;
    QByteArray Err;
};

// The output is read only after the process has ended or the 60 s wait has run out, so each stream
// holds what the process wrote up to then.
TRead Read(const QStringList& Arguments) {
    QProcess Cli;
    Cli.start(QStringLiteral(CORVELA_BIN_DIR "/corvela-cli"), QStringList{"read"} + Arguments);
    Cli.waitForFinished(60000);
    return {Cli.exitCode(), Cli.readAllStandardOutput(), Cli.readAllStandardError()};
}

const QString Recorded = QStringLiteral(CORVELA_TEST_FIXTURES "/curl_wget_nginx.pcap");

TEST(CliRead, prints_exactly_the_media_lines_of_a_capture) {
    TTempPlaces Temp;
    const TRead Run = Read(
        {Recorded, "--own-ip", "198.51.100.2", "--min-size", "10", "--settings", Temp.StoreFile()});
    EXPECT_EQ(Run.Status, 0) << Run.Err.constData();
    // Each detection is one line of the form "Media detected (<size> Bytes): <url>". The
    // 51200-byte clip.mp4 is printed twice because its second request went to port 8080 with a
    // query, so the URLs differ.
    EXPECT_EQ(Run.Out, "Media detected (51200 Bytes): http://198.51.100.1/media/clip.mp4\n"
                       "Media detected (40960 Bytes): http://198.51.100.1/media/song.mp3\n"
                       "Media detected (20480 Bytes): http://198.51.100.1/media/movie.webm\n"
                       "Media detected (51200 Bytes): "
                       "http://198.51.100.1:8080/media/clip.mp4?start=0\n");
}

TEST(CliRead, the_overrides_change_the_decision) {
    TTempPlaces Temp;
    TRead Run = Read({Recorded, "--own-ip", "198.51.100.2", "--settings", Temp.StoreFile()});
    EXPECT_EQ(Run.Out, "") << "the stored minimum of 400 KB refuses these small files";
    // --min-size 0 now lets through tiny.mp4 at 2048 bytes, which a minimum of 10 kept out in the
    // test above, and --ignored-ext mp3 drops song.mp3, which that test printed.
    Run = Read({Recorded, "--own-ip", "198.51.100.2", "--min-size", "0", "--ignored-ext", "mp3",
                "--settings", Temp.StoreFile()});
    EXPECT_FALSE(Run.Out.contains("song.mp3"));
    EXPECT_TRUE(
        Run.Out.contains("Media detected (2048 Bytes): http://198.51.100.1/media/tiny.mp4"));
    // setup.exe has the same 20480 bytes as movie.webm, yet it was missing from the test above, so
    // size alone did not keep it out.
    EXPECT_TRUE(Run.Out.contains("Media detected (20480 Bytes): http://198.51.100.1/dl/setup.exe"));
}

TEST(CliRead, a_capture_that_cannot_be_read_to_its_end_is_an_error) {
    TTempPlaces Temp;
    const QString Inputs = QStringLiteral(CORVELA_TEST_FIXTURES "/audit/pcap/");
    // Each of these files breaks off or goes wrong partway through. Every one must end with status
    // 1 and pass on the error text from pcap_next_ex.
    for (const char* Broken :
         {"trunc_mid_second.pcap", "caplen_262145.pcap", "pcapng_block_len_huge.pcapng"}) {
        const TRead Run =
            Read({Inputs + Broken, "--own-ip", "198.51.100.2", "--settings", Temp.StoreFile()});
        EXPECT_EQ(Run.Status, 1) << Broken;
        EXPECT_TRUE(Run.Err.contains("pcap_next_ex return -1 (")) << Broken << Run.Err.constData();
    }
    const TRead Raw = Read({Inputs + "linktype_raw.pcap", "--own-ip", "198.51.100.2", "--min-size",
                            "0", "--settings", Temp.StoreFile()});
    EXPECT_EQ(Raw.Status, 0) << Raw.Err.constData();
    EXPECT_EQ(Raw.Out, "Media detected (900000 Bytes): http://media.example/v/clip.mp4\n")
        << "a raw-IP capture, as a VPN interface gives";
}

TEST(CliRead, failures_go_to_standard_error) {
    TTempPlaces Temp;
    TRead Run = Read({Temp.Path("missing.pcap"), "--own-ip", "198.51.100.2"});
    EXPECT_EQ(Run.Status, 1);
    EXPECT_TRUE(Run.Out.isEmpty());
    EXPECT_TRUE(Run.Err.contains("missing.pcap"));
    // Without --own-ip the arguments are refused with status 2, not the status 1 of an input that
    // fails.
    Run = Read({Recorded});
    EXPECT_EQ(Run.Status, 2);
    Run = Read({Recorded, "--own-ip", "198.51.100.2", "--formats", Temp.Path("none.ini")});
    EXPECT_EQ(Run.Status, 1);
    EXPECT_TRUE(Run.Err.contains("Supported formats file is not existing: "));
    // The table's only format is switched off with use=0.
    const QString Off =
        Temp.WriteFile("off.ini", "[video/mp4]\nuse=0\ndesc=MPEG-4 Video\next=mp4\n");
    Run = Read({Recorded, "--own-ip", "198.51.100.2", "--formats", Off});
    EXPECT_EQ(Run.Status, 1) << "a table that enables nothing can detect nothing";
    EXPECT_TRUE(Run.Err.contains("no enabled format")) << Run.Err.toStdString();
    // --own-ip takes a comma-separated list, and one entry that is not an address refuses the
    // whole argument.
    Run = Read({Recorded, "--own-ip", "198.51.100.2,not-an-address"});
    EXPECT_EQ(Run.Status, 2);
}
} // namespace
