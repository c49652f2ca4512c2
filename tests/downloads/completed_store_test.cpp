#include "common/header_text.h"
#include "common/safe_file_name.h"
#include "downloads/completed_store.h"
#include "downloads/display_formats.h"
#include "support/temp_places.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <gtest/gtest.h>

namespace {
TMedia Clip() {
    TMedia Media;
    Media.FileName = QStringLiteral("Tom & Jerry <1>");
    Media.Ext = QStringLiteral("mp4");
    Media.Size = 10485760;
    Media.DestFile = QStringLiteral("/home/u/Corvela/Tom & Jerry <1>.mp4");
    Media.Url = QStringLiteral("http://h/v?a=1&b='2'");
    return Media;
}

class Formats : public testing::Test {
protected:
    void SetUp() override { QLocale::setDefault(QLocale::c()); }
    void TearDown() override { QLocale::setDefault(QLocale::system()); }
};

TEST_F(Formats, sizes_and_speeds_as_the_lists_show_them) {
    EXPECT_EQ(FormatMegabytes(10485760), "10.2 MB");
    EXPECT_EQ(FormatMegabytes(0), "0.0 MB");
    EXPECT_EQ(FormatSpeed(800), "100 KB/s");
    EXPECT_EQ(FormatSpeed(12.0), "2 KB/s");
    EXPECT_EQ(FormatElapsed(75.0 / 86400), "00:01:15");
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(FormatMegabytes(10485760), "10,2 MB") << "the locale's decimal separator";
}

TEST_F(Formats, dates_leave_out_midnight_and_read_back) {
    const QDateTime Afternoon(QDate(2026, 12, 8), QTime(14, 30, 5));
    const QString Text = FormatDateTime(Afternoon);
    EXPECT_TRUE(Text.contains("14:30:05")) << Text.toStdString();
    EXPECT_EQ(ParseDateTime(Text), Afternoon);
    const QDateTime Midnight(QDate(2026, 12, 8), QTime(0, 0));
    EXPECT_FALSE(FormatDateTime(Midnight).contains(':'));
    EXPECT_EQ(ParseDateTime(FormatDateTime(Midnight)), Midnight);
    EXPECT_FALSE(ParseDateTime(QStringLiteral("yesterday")).has_value());
}

TEST_F(Formats, a_record_is_exactly_eight_lines) {
    const QByteArray Xml =
        CompletedXml(Clip(), QDateTime(QDate(2026, 12, 8), QTime(14, 30, 5))).value_or("");
    const QByteArray Expected =
        "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n"
        "<completed>\r\n"
        "  <name>Tom &amp; Jerry &lt;1&gt;.mp4</name>\r\n"
        "  <date>" +
        FormatDateTime(QDateTime(QDate(2026, 12, 8), QTime(14, 30, 5))).toLatin1() +
        "</date>\r\n"
        "  <size>10485760</size>\r\n"
        "  <location>/home/u/Corvela/Tom &amp; Jerry &lt;1&gt;.mp4</location>\r\n"
        "  <url>http://h/v?a=1&amp;b=&apos;2&apos;</url>\r\n"
        "</completed>\r\n";
    EXPECT_EQ(Xml, Expected);
    TMedia Empty = Clip();
    Empty.Url.clear();
    EXPECT_TRUE(
        CompletedXml(Empty, QDateTime::currentDateTime()).value_or("").contains("  <url/>\r\n"));
}

TEST_F(Formats, any_name_round_trips_and_no_record_is_lost_in_the_same_second) {
    TTempPlaces Temp;
    TMedia Media = Clip();
    Media.FileName = QStringLiteral("vidéo 日本 \"q\" 😀");
    const QDateTime When(QDate(2026, 12, 8), QTime(14, 30, 5));
    QString First, Second;
    ASSERT_TRUE(WriteCompletedXml(Temp.Path(QStringLiteral("completed")), Media, When, &First));
    ASSERT_TRUE(WriteCompletedXml(Temp.Path(QStringLiteral("completed")), Media, When, &Second));
    EXPECT_TRUE(First.endsWith("/20261208143005.xml"));
    EXPECT_TRUE(Second.endsWith("/20261208143005-2.xml"));
    const auto Back = ReadCompletedXml(First);
    ASSERT_TRUE(Back.has_value());
    EXPECT_EQ(Back->Name, Media.FileName + ".mp4");
    EXPECT_EQ(Back->Location, Media.DestFile);
    EXPECT_EQ(Back->Url, Media.Url);
    EXPECT_EQ(Back->Size, "10485760");
}

// The audit's inputs: URL, name and extension bytes as the detection takes them from the wire
// ([length, 2 bytes little-endian][bytes], the same for the name, [length, 1 byte][bytes] for the
// extension, then the size; lengths cut at the input's end).
TMedia FromAuditInput(const QByteArray& Input) {
    qsizetype At = 0;
    const auto Take = [&](int LengthBytes) {
        qsizetype Length = 0;
        for (int I = 0; I < LengthBytes && At < Input.size(); ++I)
            Length |= qsizetype(uchar(Input[At++])) << (8 * I);
        const QByteArray Piece = Input.mid(At, Length);
        At += Piece.size();
        return Piece;
    };
    TMedia Media;
    Media.Url = UrlTextFromWire(Take(2));
    Media.FileName = SafeFileNamePart(TextFromWire(Take(2)));
    Media.Ext = SafeFileNamePart(TextFromWire(Take(1)));
    Media.DestFile = QStringLiteral("/dl/") + Media.FileName + u'.' + Media.Ext;
    return Media;
}

TEST_F(Formats, every_record_written_reads_back_to_the_same_texts) {
    TTempPlaces Temp;
    const QDir Inputs(QStringLiteral(CORVELA_TEST_FIXTURES "/audit/completed"));
    for (const QString& Name : Inputs.entryList(QDir::Files)) {
        QFile Input(Inputs.filePath(Name));
        ASSERT_TRUE(Input.open(QIODevice::ReadOnly));
        const TMedia Media = FromAuditInput(Input.readAll());
        QString Written;
        ASSERT_TRUE(
            WriteCompletedXml(Temp.Path(Name), Media, QDateTime::currentDateTime(), &Written))
            << Name.toStdString();
        const auto Record = ReadCompletedXml(Written);
        ASSERT_TRUE(Record) << Name.toStdString();
        EXPECT_EQ(Record->Url, Media.Url) << Name.toStdString();
        EXPECT_EQ(Record->Name, Media.FileName + u'.' + Media.Ext) << Name.toStdString();
        EXPECT_EQ(Record->Location, Media.DestFile) << Name.toStdString();
    }
    // Line breaks and tabs come back as they were; what XML cannot carry is never written.
    TMedia Typed = Clip();
    Typed.DestFile = QStringLiteral("/dl/a\rb\nc\td.mp4");
    QString Written;
    ASSERT_TRUE(
        WriteCompletedXml(Temp.Path("typed"), Typed, QDateTime::currentDateTime(), &Written));
    EXPECT_EQ(ReadCompletedXml(Written)->Location, Typed.DestFile);
    Typed.FileName = QString(QChar(0xFFFE));
    EXPECT_FALSE(WriteCompletedXml(Temp.Path("never"), Typed, QDateTime::currentDateTime()));
    EXPECT_FALSE(QDir(Temp.Path("never")).exists() &&
                 !QDir(Temp.Path("never")).entryList({"*.xml"}).isEmpty());
}

TEST_F(Formats, a_broken_record_reads_as_nothing) {
    TTempPlaces Temp;
    EXPECT_FALSE(ReadCompletedXml(Temp.WriteFile(QStringLiteral("a.xml"), "<completed><name>x")));
    EXPECT_FALSE(ReadCompletedXml(Temp.WriteFile(QStringLiteral("b.xml"), "not xml at all")));
    const auto Partial = ReadCompletedXml(
        Temp.WriteFile(QStringLiteral("c.xml"), "<completed><name>n.mp4</name></completed>"));
    ASSERT_TRUE(Partial.has_value());
    EXPECT_EQ(Partial->Name, "n.mp4");
    EXPECT_TRUE(Partial->Location.isEmpty());
}
} // namespace
