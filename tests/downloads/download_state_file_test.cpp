/*
 * Tests the download state file. SaveDownloadState and LoadDownloadState write and read a [GLOBAL]
 * section and numbered [PART_n] sections. SaveStateMedia and LoadStateMedia keep a [MEDIA] section
 * in the same file, and PartLength and PartFinished judge a part against the content length.
 * LoadDownloadState refuses the inconsistent or impossible layouts listed below by throwing
 * EStateFileError, and each case is checked for a fragment of its message.
 */
#include "downloads/download_errors.h"
#include "downloads/download_state_file.h"
#include "support/temp_places.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {
// A 1000-byte resource in three parts with inclusive end offsets. Part 0 covers 0 to 333, 334
// bytes, and is complete; part 1 has 10 bytes and part 2 has none.
TDownloadState ThreeParts() {
    TDownloadState State;
    State.Url = QStringLiteral("http://h/x.mp4");
    State.ContentLength = 1000;
    State.ETag = "\"e1\"";
    State.Parts = {{0, 333, 334, "http://h/x.mp4"},
                   {334, 667, 10, "http://h/x.mp4"},
                   {668, 1000, 0, "http://h/x.mp4"}};
    return State;
}

// Returns an empty array when the file cannot be opened, so a missing file reads like an empty
// one.
QByteArray Text(const QString& Path) {
    QFile File(Path);
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
}

TEST(StateFile, saves_global_and_parts_and_keeps_other_sections) {
    TTempPlaces Temp;
    // The file already holds a foreign section, a stale part beyond the three about to be saved,
    // and an old GLOBAL Url.
    const QString File = Temp.WriteFile(
        QStringLiteral("s.Status"), "[MINE]\nkeep=1\n[PART_7]\nStartOffset=5\n[GLOBAL]\nUrl=old\n");
    SaveDownloadState(File, ThreeParts());
    const QByteArray Saved = Text(File);
    EXPECT_TRUE(Saved.contains("[MINE]"));
    // The foreign entry is written back reformatted, with spaces around the equals sign.
    EXPECT_TRUE(Saved.contains("keep = 1"));
    EXPECT_FALSE(Saved.contains("PART_7"));
    EXPECT_FALSE(Saved.contains("old"));
    const TDownloadState Back = LoadDownloadState(File);
    EXPECT_EQ(Back.Url, "http://h/x.mp4");
    EXPECT_EQ(Back.ContentLength, 1000);
    EXPECT_EQ(Back.ETag, "\"e1\"");
    ASSERT_EQ(Back.Parts.size(), 3);
    EXPECT_EQ(Back.Parts[1].StartOffset, 334);
    EXPECT_EQ(Back.Parts[1].EndOffset, 667);
    EXPECT_EQ(Back.Parts[1].DataCount, 10);
}

// The media section goes with the parts in one file, either written first, and every text comes
// back as it was, whatever bytes the network put in it.
TEST(StateFile, the_media_and_the_parts_share_the_file_and_read_back_whole) {
    TTempPlaces Temp;
    const QString File = Temp.Path(QStringLiteral("m.Status"));
    TMedia Media;
    // The texts carry control characters, CR and LF, section brackets, comment characters, tabs,
    // percent signs and non-ASCII letters. All of them must survive the file's syntax.
    Media.Url = QStringLiteral("http://h/a%20b/\x01x=1;#[y]\r\nz\u00e9 ");
    Media.Host = QStringLiteral(" h:80");
    Media.FileName = QStringLiteral("clip\t100%");
    Media.Ext = QStringLiteral("mp4");
    Media.Size = 123456;
    Media.DestFile = QStringLiteral("/home/u/Téléchargements/clip\t100%.mp4");
    Media.Format = {QStringLiteral("VIDEO/MP4"), true, QStringLiteral("MPEG-4 video"),
                    QStringLiteral("mp4")};
    EXPECT_FALSE(HasDownloadState(File));
    EXPECT_FALSE(LoadStateMedia(File)) << "no file";
    SaveStateMedia(File, Media);
    // Media alone does not count as a download state; HasDownloadState needs the parts.
    EXPECT_FALSE(HasDownloadState(File)) << "no parts before the length is known";
    SaveDownloadState(File, ThreeParts());
    EXPECT_TRUE(HasDownloadState(File));
    const auto Back = LoadStateMedia(File);
    ASSERT_TRUE(Back);
    for (const auto& [Read, Written] : {std::pair{Back->Url, Media.Url},
                                        {Back->Host, Media.Host},
                                        {Back->FileName, Media.FileName},
                                        {Back->Ext, Media.Ext},
                                        {Back->DestFile, Media.DestFile},
                                        {Back->Format.ContentType, Media.Format.ContentType},
                                        {Back->Format.Desc, Media.Format.Desc},
                                        {Back->Format.Ext, Media.Format.Ext}})
        EXPECT_EQ(Read, Written);
    EXPECT_EQ(Back->Size, 123456);
    EXPECT_EQ(LoadDownloadState(File).Parts.size(), 3) << "the parts stay beside the media";
    // No raw tab reaches the file, so texts are escaped on writing.
    EXPECT_FALSE(Text(File).contains('\t'));
    // A MEDIA section without a destination file is not accepted as media.
    Temp.WriteFile(QStringLiteral("bare.Status"), "[MEDIA]\nUrl=http://h/x\n");
    EXPECT_FALSE(LoadStateMedia(Temp.Path(QStringLiteral("bare.Status")))) << "no destination";
}

TEST(StateFile, a_part_is_finished_only_with_all_its_bytes) {
    const TDownloadState State = ThreeParts();
    // The length is EndOffset - StartOffset + 1, so 333 - 0 + 1 gives 334, which DataCount 334
    // fills exactly.
    EXPECT_EQ(PartLength(State.Parts[0], 1000), 334);
    EXPECT_TRUE(PartFinished(State.Parts[0], 1000));
    EXPECT_FALSE(PartFinished(TPartState{0, 333, 333, {}}, 1000)) << "one byte short";
    // Part 2 runs from 668 to the content length of 1000, which gives 332 bytes rather than 333.
    EXPECT_EQ(PartLength(State.Parts[2], 1000), 332) << "the last part ends at the length";
    // A part starting at the content length has no bytes, and with zero bytes it counts as
    // finished.
    EXPECT_EQ(PartLength(TPartState{90, 90, 0, {}}, 90), 0) << "beyond the resource";
    EXPECT_TRUE(PartFinished(TPartState{90, 90, 0, {}}, 90));
    // An unknown length of -1 gives -1 instead of a byte count.
    EXPECT_EQ(PartLength(TPartState{0, -1, 50, {}}, -1), -1) << "unknown length";
}

// One refused file: its full text and a fragment that the error message must contain.
struct TBadFile {
    const char* Text;
    const char* Fault;
};

class RefusedStateFile : public testing::TestWithParam<TBadFile> {};

// Loading must throw EStateFileError; returning at all fails the case.
TEST_P(RefusedStateFile, is_refused_with_the_fault_named) {
    TTempPlaces Temp;
    const QString File = Temp.WriteFile(QStringLiteral("s.Status"), GetParam().Text);
    try {
        LoadDownloadState(File);
        FAIL() << "accepted";
    } catch (const EStateFileError& Error) {
        EXPECT_TRUE(QByteArray(Error.what()).contains(GetParam().Fault)) << Error.what();
    }
}

// GLOBAL3 and P0 to P2 spell a valid file in the layout of ThreeParts, with no bytes done. Each
// case below breaks one thing in it.
#define GLOBAL3 "[GLOBAL]\nUrl=http://h/x\nContentLength=1000\nPartCount=3\n"
#define P0 "[PART_0]\nStartOffset=0\nEndOffset=333\nDataCount=0\n"
#define P1 "[PART_1]\nStartOffset=334\nEndOffset=667\nDataCount=0\n"
#define P2 "[PART_2]\nStartOffset=668\nEndOffset=1000\nDataCount=0\n"

// The cases, in order: an empty file, and a GLOBAL without Url. Then a part missing from the
// count, a part beyond PartCount, and part 1 starting at 300 instead of 334, right after part 0's
// end of 333. Then a part ending at 2000 past the length of 1000, 999 bytes in a 334-byte part,
// and a non-numeric PartCount. Last come a part without EndOffset, offsets at the largest 64-bit
// value, and a negative DataCount.
INSTANTIATE_TEST_SUITE_P(
    Faults, RefusedStateFile,
    testing::Values(
        TBadFile{"", "names no URL"},
        TBadFile{"[GLOBAL]\nContentLength=5\nPartCount=1\n", "names no URL"},
        TBadFile{GLOBAL3 P0 P2, "part 1 is missing"},
        TBadFile{GLOBAL3 P0 P1 P2 "[PART_3]\nStartOffset=0\n", "PART_3"},
        TBadFile{GLOBAL3 P0 "[PART_1]\nStartOffset=300\nEndOffset=667\nDataCount=0\n" P2,
                 "part 1 does not start"},
        TBadFile{GLOBAL3 P0 P1 "[PART_2]\nStartOffset=668\nEndOffset=2000\nDataCount=0\n",
                 "ends out of the resource"},
        TBadFile{GLOBAL3 "[PART_0]\nStartOffset=0\nEndOffset=333\nDataCount=999\n" P1 P2,
                 "more bytes than its range"},
        TBadFile{"[GLOBAL]\nUrl=http://h/x\nContentLength=1000\nPartCount=zero\n", "part count"},
        TBadFile{GLOBAL3 P0 P1 "[PART_2]\nStartOffset=668\n", "lacks a number"},
        // Numbers no file has are refused before any sum is made with them.
        TBadFile{"[GLOBAL]\nUrl=http://h/x\nContentLength=9223372036854775807\nPartCount=2\n"
                 "[PART_0]\nStartOffset=0\nEndOffset=9223372036854775807\nDataCount=0\n"
                 "[PART_1]\nStartOffset=0\nEndOffset=0\nDataCount=0\n",
                 "the length is missing or impossible"},
        TBadFile{GLOBAL3 P0 P1 "[PART_2]\nStartOffset=668\nEndOffset=1000\nDataCount=-7\n",
                 "impossible"}));

TEST(StateFile, the_audit_inputs_are_refused_or_read_without_overflow) {
    // The fixture folder's path comes from a build-time macro.
    const QDir Inputs(QStringLiteral(CORVELA_TEST_FIXTURES "/audit/statefile"));
    // Both files must be refused rather than overflow. The third file, with 10000 parts, loads in
    // full.
    for (const char* Name :
         {"overflow_endoffset_plus_one.Status", "overflow_endoffset_plus_one.cli.Status"})
        EXPECT_THROW(LoadDownloadState(Inputs.filePath(QLatin1String(Name))), EStateFileError)
            << Name;
    EXPECT_EQ(LoadDownloadState(Inputs.filePath("p10k_length_mismatch_freshstart_stall.Status"))
                  .Parts.size(),
              10000);
}

TEST(StateFile, a_missing_file_is_refused) {
    TTempPlaces Temp;
    // LoadStateMedia reports a missing file by returning nothing, but LoadDownloadState throws.
    EXPECT_THROW(LoadDownloadState(Temp.Path(QStringLiteral("none.Status"))), EStateFileError);
}
} // namespace
