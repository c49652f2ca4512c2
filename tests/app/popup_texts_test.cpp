/*
 * Checks the texts the detection popup shows and the download that its save-to choice builds.
 * Sizes follow the default locale and print "Unknown" for zero or negative values. The file
 * information joins its labelled lines with carriage returns. The preview movie encodes the media
 * URL into the player's query, and VideoPathOf reads it back. ChosenDownload makes a destination
 * that stays inside the chosen folder, and it keeps a quality index only when the stream has that
 * many qualities.
 */
#include "app/popup_texts.h"
#include "app/save_to.h"

#include <QDir>
#include <QLocale>
#include <gtest/gtest.h>

namespace {
TEST(PopupTexts, sizes_and_the_file_information) {
    QLocale::setDefault(QLocale::c());
    EXPECT_EQ(SizeText(-1), "Unknown");
    EXPECT_EQ(SizeText(0), "Unknown");
    EXPECT_EQ(SizeText(1536000), "1.5 MB");
    QLocale::setDefault(QLocale(QLocale::German));
    EXPECT_EQ(SizeText(1536000), "1,5 MB") << "the user's decimal separator";
    QLocale::setDefault(QLocale::c());

    TMedia Media;
    Media.Host = QStringLiteral("h:8080");
    Media.FileName = QStringLiteral("clip");
    Media.Ext = QStringLiteral("flv");
    Media.Size = -1;
    Media.Format.Desc = QStringLiteral("Flash Video");
    // The lines are joined by "\r" with none after the last one, and a size of -1 reads "Unknown"
    // as it does in SizeText.
    EXPECT_EQ(FileInformation(Media), "Host: h:8080\rFile name: clip\rFile size: Unknown\r"
                                      "File type: Flash Video\rFile extension: flv");
}

TEST(PopupTexts, the_preview_movie_carries_the_url_encoded_byte_by_byte) {
    const QString Url = QStringLiteral("http://h/c d\\v/\u00e9t\u00e9.flv?a=1&b=x+y*@._-$!'()");
    const QString Movie = PreviewMovie(QStringLiteral("/opt/corvela"), Url);
    // The space becomes '+', and the backslash becomes '/' and then "%2F". Each 'é' becomes its
    // two UTF-8 bytes "%C3%A9", the literal '+' becomes "%2B", and the characters *@._-$!'() are
    // left as they are.
    EXPECT_EQ(Movie, "/opt/corvela//flv_player_lite.swf?VideoPath=http%3A%2F%2Fh%2Fc+d%2Fv%2F"
                     "%C3%A9t%C3%A9.flv%3Fa%3D1%26b%3Dx%2By*@._-$!'()");
    // With or without a trailing slash on the folder, exactly two slashes come before the player's
    // file name.
    EXPECT_EQ(PreviewMovie(QStringLiteral("/opt/corvela/"), QStringLiteral("x")),
              "/opt/corvela//flv_player_lite.swf?VideoPath=x")
        << "the folder's separator is not doubled again";
    // Decoding gives back the URL, but its backslash comes back as '/' rather than '\'.
    EXPECT_EQ(VideoPathOf(Movie), QString(Url).replace(u'\\', u'/'))
        << "what the player plays: the URL with slashes for backslashes";
    EXPECT_EQ(VideoPathOf(QString()), QString());
}

TEST(SaveTo, the_destination_is_the_folder_the_safe_name_and_the_media_extension) {
    TMedia Media;
    Media.FileName = QStringLiteral("clip");
    Media.Ext = QStringLiteral("flv");
    const QString Sep = QDir::separator();
    const TMedia Plain = ChosenDownload(Media, QStringLiteral("/dl"), QStringLiteral("clip"));
    // The folder, QDir::separator(), the name, a dot and Ext, giving "/dl" + Sep + "clip.flv".
    EXPECT_EQ(Plain.DestFile, "/dl" + Sep + "clip.flv");
    EXPECT_EQ(ChosenDownload(Media, "/dl" + Sep, QStringLiteral("clip")).DestFile,
              "/dl" + Sep + "clip.flv")
        << "a trailing separator is not doubled";
    const TMedia Typed = ChosenDownload(Media, QStringLiteral("/dl"), QStringLiteral("clip.flv"));
    EXPECT_EQ(Typed.DestFile, "/dl" + Sep + "clip.flv.flv") << "the extension is always added";
    EXPECT_EQ(Typed.FileName, "clip.flv");
    const TMedia Escaping = ChosenDownload(Media, QStringLiteral("/dl"), QStringLiteral("../x"));
    // The '/' in "../x" becomes '_', so the name is ".._x" and it cannot climb out of "/dl".
    EXPECT_EQ(Escaping.DestFile, "/dl" + Sep + ".._x.flv") << "a typed path stays in the folder";
    EXPECT_EQ(ChosenDownload(Media, QStringLiteral("/dl"), QStringLiteral("c"), 3).QualityIndex, 0)
        << "a file has no qualities";
    TStreamInfo Stream;
    Stream.Qualities.resize(2);
    Media.Stream = std::make_shared<TStreamInfo>(Stream);
    EXPECT_EQ(QualityChoices(Media).size(), 2);
    EXPECT_EQ(ChosenDownload(Media, QStringLiteral("/dl"), QStringLiteral("c"), 1).QualityIndex, 1);
    // Index 2 is out of range for two qualities, so it falls back to 0, as the index 3 did for a
    // plain file.
    EXPECT_EQ(ChosenDownload(Media, QStringLiteral("/dl"), QStringLiteral("c"), 2).QualityIndex, 0);
}
} // namespace
