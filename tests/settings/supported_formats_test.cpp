/*
 * Checks LoadFormats on an INI-style formats file. Each section becomes one TSupportedFormats
 * entry, in file order, with its use, desc and ext keys. ContentTypes lists only the enabled
 * sections, upper-cased, in the same order. A missing or unreadable file is reported through the
 * messenger, and the earlier table is kept. A successful reload replaces both lists together.
 */
#include "settings/settings.h"
#include "support/recording_ui.h"
#include "support/temp_places.h"

#include <QDir>
#include <gtest/gtest.h>

namespace {
class FormatsTable : public testing::Test {
protected:
    bool Load(const QByteArray& Content) {
        // Writes the content to formats.ini in the temporary folder and loads from the path that
        // WriteFile returns.
        return Settings.LoadFormats(Temp.WriteFile(QStringLiteral("formats.ini"), Content));
    }
    TTempPlaces Temp;
    TRecordingUI UI;
    // Members are initialized in declaration order, so Settings is built after the Temp and UI it
    // uses.
    TSettings Settings{UI.Messenger(), Temp.Places()};
};

TEST_F(FormatsTable, keeps_every_section_in_order_and_lists_the_enabled_ones) {
    ASSERT_TRUE(Load("[type/a]\nuse=1\ndesc=A\next=aaa\n"
                     "[type/b]\nuse=0\ndesc=B\next=bbb\n"
                     "[type/c]\nuse = 1 \ndesc = Type C \next=ccc\n"));
    ASSERT_EQ(Settings.Formats.size(), 3);
    EXPECT_EQ(Settings.Formats[0].ContentType, "type/a");
    EXPECT_EQ(Settings.Formats[1].ContentType, "type/b");
    EXPECT_FALSE(Settings.Formats[1].Use);
    EXPECT_EQ(Settings.Formats[2].ContentType, "type/c");
    EXPECT_TRUE(Settings.Formats[2].Use);
    EXPECT_EQ(Settings.Formats[2].Desc, "Type C");
    EXPECT_EQ(Settings.Formats[2].Ext, "ccc");
    // The disabled type/b stays in Formats but is left out of ContentTypes.
    EXPECT_EQ(Settings.ContentTypes, (QStringList{"TYPE/A", "TYPE/C"}));
    EXPECT_TRUE(UI.Messages.isEmpty());
}

TEST_F(FormatsTable, keys_default_and_only_use_1_switches_a_format_on) {
    // The comment line is skipped. A section without keys gives Use false with empty Desc and Ext.
    // "yes" and "11" do not turn a format on, and key names such as USE match whatever their
    // letter case.
    ASSERT_TRUE(Load("; a comment\n[Video/X-Lower]\n[t/yes]\nuse=yes\n[t/two]\nuse=11\n"
                     "[t/upper]\nUSE=1\nDESC=Shouting\n"));
    ASSERT_EQ(Settings.Formats.size(), 4);
    EXPECT_EQ(Settings.Formats[0].ContentType, "Video/X-Lower") << "letter case kept";
    EXPECT_FALSE(Settings.Formats[0].Use);
    EXPECT_TRUE(Settings.Formats[0].Desc.isEmpty());
    EXPECT_TRUE(Settings.Formats[0].Ext.isEmpty());
    EXPECT_FALSE(Settings.Formats[1].Use);
    EXPECT_FALSE(Settings.Formats[2].Use);
    EXPECT_TRUE(Settings.Formats[3].Use) << "key names ignore case";
    EXPECT_EQ(Settings.Formats[3].Desc, "Shouting");
    EXPECT_EQ(Settings.ContentTypes, QStringList{"T/UPPER"});
}

TEST_F(FormatsTable, a_missing_file_is_reported_and_leaves_the_table) {
    ASSERT_TRUE(Load("[type/a]\nuse=1\n"));
    const QString Missing = Temp.Path(QStringLiteral("nowhere/formats.ini"));
    EXPECT_FALSE(Settings.LoadFormats(Missing));
    EXPECT_EQ(UI.Messages, QStringList{"Supported formats file is not existing: " + Missing});
    // The failed load leaves the earlier one-entry table and its ContentTypes as they were.
    EXPECT_EQ(Settings.Formats.size(), 1);
    EXPECT_EQ(Settings.ContentTypes, QStringList{"TYPE/A"});
}

TEST_F(FormatsTable, an_unreadable_file_is_reported) {
    // A folder named formats.ini exists but cannot be read as a file.
    QDir(Temp.Path(QString())).mkdir(QStringLiteral("formats.ini"));
    EXPECT_FALSE(Settings.LoadFormats(Temp.Path(QStringLiteral("formats.ini"))));
    ASSERT_EQ(UI.Messages.size(), 1);
    EXPECT_TRUE(UI.Messages[0].startsWith("Unable to read supported formats file: "));
}

TEST_F(FormatsTable, a_file_without_sections_gives_an_empty_table) {
    // Keys before any section belong to no format, yet the load still counts as a success.
    EXPECT_TRUE(Load("use=1\n"));
    EXPECT_TRUE(Settings.Formats.isEmpty());
    EXPECT_TRUE(Settings.ContentTypes.isEmpty());
}

TEST_F(FormatsTable, loading_again_keeps_positions_in_step) {
    ASSERT_TRUE(Load("[type/a]\nuse=1\n"));
    ASSERT_TRUE(Load("[type/b]\nuse=0\n[type/c]\nuse=1\n"));
    // TYPE/A from the first load is gone, so ContentTypes is rebuilt along with Formats instead of
    // being appended to.
    EXPECT_EQ(Settings.ContentTypes, QStringList{"TYPE/C"});
}

TEST_F(FormatsTable, the_shipped_file_refuses_unknown_sizes_of_mp3_streams) {
    ASSERT_TRUE(Settings.LoadFormats(QStringLiteral(CORVELA_BIN_DIR "/formats.ini")));
    EXPECT_GE(Settings.ContentTypes.size(), 10);
    // Pins AUDIO/MPEG as the ninth enabled type; value() gives an empty string if fewer are
    // present.
    EXPECT_EQ(Settings.ContentTypes.value(8), "AUDIO/MPEG");
    for (const char* Common : {"VIDEO/MP4", "VIDEO/WEBM", "VIDEO/X-FLV", "AUDIO/OGG"})
        EXPECT_TRUE(Settings.ContentTypes.contains(QLatin1String(Common))) << Common;
    // Every section, enabled or not, must carry both a description and an extension.
    for (const TSupportedFormats& Format : Settings.Formats) {
        EXPECT_FALSE(Format.Desc.isEmpty()) << Format.ContentType.toStdString();
        EXPECT_FALSE(Format.Ext.isEmpty()) << Format.ContentType.toStdString();
    }
}
} // namespace
