/*
 * Checks how TSettings reads and writes its store file. A missing store gives the defaults and
 * writes nothing. Save followed by a fresh TSettings gives back every value, under fixed key names
 * with booleans stored as 0 or 1. A value that cannot be read falls back to its default, the other
 * values still load, and a later Save keeps the unread text instead of writing the default. An
 * unreadable store is reported through the messenger, while a failed write throws
 * ESettingsWriteError to the caller. Ignored extensions are parsed into dotted upper-case items,
 * and a last test checks the special-folder lookup.
 */
#include "platform/user_folders.h"
#include "settings/settings.h"
#include "support/recording_ui.h"
#include "support/temp_places.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <gtest/gtest.h>

namespace {
class SettingsStore : public testing::Test {
protected:
    // Gives an empty array when the file cannot be opened, so the contains() checks fail cleanly
    // instead of reading a missing file.
    QByteArray StoredText() const {
        QFile File(Temp.StoreFile());
        return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
    }
    TTempPlaces Temp;
    TRecordingUI UI;
};

TEST_F(SettingsStore, an_empty_store_gives_the_defaults) {
    TSettings Settings(UI.Messenger(), Temp.Places());
    EXPECT_TRUE(UI.Messages.isEmpty());
    EXPECT_EQ(Settings.NotificationType, 0);
    EXPECT_EQ(Settings.DestFolder,
              QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation) +
                  QDir::separator() + "Corvela");
    EXPECT_EQ(Settings.MinFileSize, 400);
    EXPECT_TRUE(Settings.Startup);
    EXPECT_EQ(Settings.IgnoredExtensions, "exe,zip,msi,dat");
    // IgnoredExtList is derived from the comma list: each item is upper-cased and gets a leading
    // dot, so "exe" becomes ".EXE".
    EXPECT_EQ(Settings.IgnoredExtList, (QStringList{".EXE", ".ZIP", ".MSI", ".DAT"}));
    EXPECT_EQ(Settings.AdapterIndex, -1);
    EXPECT_EQ(Settings.PcapSnapLen, 65536);
    EXPECT_EQ(Settings.PcapFlags, 1);
    EXPECT_EQ(Settings.PcapTimeOut, 1000);
    EXPECT_TRUE(Settings.PcapThreadSafe);
    EXPECT_EQ(Settings.Proxy.ProxyType, "PROXY_NONE");
    EXPECT_TRUE(Settings.Proxy.ProxyHost.isEmpty());
    EXPECT_TRUE(Settings.Proxy.ProxyPort.isEmpty());
    EXPECT_TRUE(Settings.Formats.isEmpty());
    EXPECT_TRUE(Settings.ContentTypes.isEmpty());
    // Construction only reads; the store file appears only after Save.
    EXPECT_FALSE(QFile::exists(Temp.StoreFile())) << "reading writes nothing";
}

TEST_F(SettingsStore, save_then_load_gives_back_every_value) {
    {
        TSettings Settings(UI.Messenger(), Temp.Places());
        Settings.NotificationType = 1;
        // The comma and spaces check that the value comes back as a single string.
        Settings.DestFolder = QStringLiteral("/media/my videos, new");
        Settings.MinFileSize = 0;
        Settings.Startup = false;
        Settings.IgnoredExtensions = QStringLiteral("mp3, AVI");
        Settings.AdapterIndex = 3;
        Settings.PcapSnapLen = 1514;
        Settings.PcapFlags = 0;
        Settings.PcapTimeOut = 250;
        Settings.PcapThreadSafe = false;
        Settings.Proxy = {PROXY_SOCKS, QStringLiteral("socks.example"), QStringLiteral("1080")};
        Settings.Save();
    }
    TSettings Settings(UI.Messenger(), Temp.Places());
    EXPECT_TRUE(UI.Messages.isEmpty());
    EXPECT_EQ(Settings.NotificationType, 1);
    EXPECT_EQ(Settings.DestFolder, "/media/my videos, new");
    EXPECT_EQ(Settings.MinFileSize, 0);
    EXPECT_FALSE(Settings.Startup);
    EXPECT_EQ(Settings.IgnoredExtensions, "mp3, AVI");
    EXPECT_EQ(Settings.IgnoredExtList, (QStringList{".MP3", ".AVI"}));
    EXPECT_EQ(Settings.AdapterIndex, 3);
    EXPECT_EQ(Settings.PcapSnapLen, 1514);
    EXPECT_EQ(Settings.PcapFlags, 0);
    EXPECT_EQ(Settings.PcapTimeOut, 250);
    EXPECT_FALSE(Settings.PcapThreadSafe);
    EXPECT_EQ(Settings.Proxy.ProxyType, "PROXY_SOCKS");
    EXPECT_EQ(Settings.Proxy.ProxyHost, "socks.example");
    EXPECT_EQ(Settings.Proxy.ProxyPort, "1080");
}

TEST_F(SettingsStore, values_keep_their_names_and_booleans_are_0_or_1) {
    TSettings Settings(UI.Messenger(), Temp.Places());
    Settings.Save();
    const QByteArray Text = StoredText();
    for (const char* Line : {"NotificationType=0", "min_file_size=400", "startup=1",
                             "AdapterIndex=-1", "PcapSnapLen=65536", "PcapFlags=1",
                             "PcapTimeOut=1000", "PcapThreadSafe=1", "ProxyType=PROXY_NONE"})
        EXPECT_TRUE(Text.contains(Line)) << Line << "\n" << Text.constData();
    // For the text values only the key names are checked, so how their text is stored is left
    // open.
    for (const char* Name : {"dest_folder=", "ignored_extensions=", "ProxyHost=", "ProxyPort="})
        EXPECT_TRUE(Text.contains(Name)) << Name;
    Settings.Startup = false;
    Settings.PcapThreadSafe = false;
    Settings.Save();
    EXPECT_TRUE(StoredText().contains("startup=0"));
    EXPECT_TRUE(StoredText().contains("PcapThreadSafe=0"));
}

TEST_F(SettingsStore, hand_written_values_are_read_as_text_and_numbers) {
    // Hand-written lines: an unquoted comma list still reads as one text, and " 2" with a leading
    // space still reads as the number 2.
    Temp.WriteFile(QStringLiteral("store.ini"), "[General]\nignored_extensions=mp3, AVI\n"
                                                "startup=0\nAdapterIndex= 2\n");
    TSettings Settings(UI.Messenger(), Temp.Places());
    EXPECT_TRUE(UI.Messages.isEmpty());
    EXPECT_EQ(Settings.IgnoredExtList, (QStringList{".MP3", ".AVI"}));
    EXPECT_FALSE(Settings.Startup);
    EXPECT_EQ(Settings.AdapterIndex, 2);
}

// Each of these once wiped every value after it, and the save at exit then emptied the proxy,
// the CA file and the ignored extensions.
TEST_F(SettingsStore, an_unreadable_value_takes_its_default_and_the_rest_survives_a_save) {
    // Each case gives a bad store line, its key, a member pointer to the qint32 field it feeds,
    // and the default that field must fall back to.
    const struct {
        const char* Line;
        const char* Name;
        qint32 TSettings::*Field;
        qint32 Default;
    } Bad[] = {{"min_file_size=1e309", "min_file_size", &TSettings::MinFileSize, 400},
               {"AdapterIndex=0x10", "AdapterIndex", &TSettings::AdapterIndex, -1},
               {"PcapSnapLen=99999999999999999999", "PcapSnapLen", &TSettings::PcapSnapLen, 65536},
               {"NotificationType=1,2,3", "NotificationType", &TSettings::NotificationType, 0}};
    for (const auto& Case : Bad) {
        SCOPED_TRACE(Case.Line);
        // Messages are cleared each round, so the exactly-one-message check holds for each case on
        // its own.
        UI.Messages.clear();
        // The good keys come after the bad line, so the case shows that reading goes on past the
        // failure, including extra_ca_file.
        const QByteArray Text = QByteArray("[General]\n") + Case.Line +
                                "\nstartup=0\nignored_extensions=\"mp3,avi\"\n"
                                "PcapTimeOut=250\nPcapThreadSafe=0\nProxyType=PROXY_HTTP\n"
                                "ProxyHost=proxy.lan\nProxyPort=3128\n"
                                "extra_ca_file=/etc/ca.pem\n";
        Temp.WriteFile(QStringLiteral("store.ini"), Text);
        {
            TSettings Settings(UI.Messenger(), Temp.Places());
            EXPECT_EQ(UI.Messages, QStringList{"Unable to read settings from registry"});
            // The load gives one user message in all, and exactly one note that quotes the bad
            // line.
            ASSERT_EQ(Settings.LoadNotes.size(), 1);
            EXPECT_TRUE(Settings.LoadNotes[0].contains(QString::fromLatin1(Case.Line)))
                << Settings.LoadNotes[0].toStdString();
            EXPECT_EQ(Settings.*Case.Field, Case.Default);
            EXPECT_EQ(Settings.PcapTimeOut, 250);
            EXPECT_FALSE(Settings.PcapThreadSafe);
            EXPECT_EQ(Settings.Proxy.ProxyHost, "proxy.lan");
            EXPECT_EQ(Settings.Proxy.ExtraCaFile, "/etc/ca.pem");
            EXPECT_EQ(Settings.IgnoredExtList, (QStringList{".MP3", ".AVI"}));
            // Alternating between 7 and 8 guarantees a real change before the save, whatever the
            // current value is.
            Settings.MinFileSize = Settings.MinFileSize == 7 ? 8 : 7; // the person changes one
            Settings.Save();
        }
        const QByteArray Saved = StoredText();
        for (const char* Kept : {"startup=0", "PcapTimeOut=250", "PcapThreadSafe=0",
                                 "ProxyHost=proxy.lan", "ProxyPort=3128", "/etc/ca.pem", "mp3"})
            EXPECT_TRUE(Saved.contains(Kept)) << Kept << "\n" << Saved.constData();
        // When min_file_size is the bad key, this save has just written 7 or 8 over it, so only
        // the other keys are expected to keep their unread text.
        if (QByteArray(Case.Name) != "min_file_size") {
            EXPECT_TRUE(Saved.contains(QByteArray(Case.Name) + '=')) << "the unread value stays";
        }
        // For example, "AdapterIndex=-1" must not appear; the file should still hold
        // "AdapterIndex=0x10".
        EXPECT_FALSE(Saved.contains(QByteArray(Case.Name) + '=' + QByteArray::number(Case.Default)))
            << "an unread value is not replaced by its default: " << Saved.constData();
    }
}

TEST_F(SettingsStore, an_unreadable_store_is_reported_and_the_object_stays_usable) {
    // A folder named store.ini makes the store unreadable.
    QDir(Temp.Path(QString())).mkdir(QStringLiteral("store.ini"));
    TSettings Settings(UI.Messenger(), Temp.Places());
    EXPECT_EQ(UI.Messages, QStringList{"Unable to read settings from registry"});
    EXPECT_EQ(Settings.MinFileSize, 400) << "the defaults stand in for what cannot be read";
    EXPECT_TRUE(Settings.Startup);
    // After the failed load, the setters still work on the defaults.
    Settings.SetIgnoredExtensions(QStringLiteral("exe"));
    EXPECT_EQ(Settings.IgnoredExtList, QStringList{".EXE"});
}

TEST_F(SettingsStore, a_store_that_cannot_be_written_reaches_the_caller) {
    // A plain file named "blocker" stands where the store's parent folder should be. Other
    // supplies the remaining places, so only StoreFile points under the blocker.
    Temp.WriteFile(QStringLiteral("blocker"), "a file where a folder should be");
    TTempPlaces Other;
    TSettingsPlaces Places = Other.Places();
    Places.StoreFile = Temp.Path(QStringLiteral("blocker/store.ini"));
    TSettings Settings(UI.Messenger(), Places);
    Settings.MinFileSize = 12;
    EXPECT_THROW(Settings.Save(), ESettingsWriteError);
    // The failed Save leaves the value in memory untouched.
    EXPECT_EQ(Settings.MinFileSize, 12);
}

TEST_F(SettingsStore, ignored_extensions_are_parsed_to_dotted_upper_case) {
    TSettings Settings(UI.Messenger(), Temp.Places());
    Settings.SetIgnoredExtensions(QStringLiteral("exe, zip"));
    EXPECT_EQ(Settings.IgnoredExtList, (QStringList{".EXE", ".ZIP"}));
    Settings.SetIgnoredExtensions(QStringLiteral("my ext"));
    // A space also splits items: "my ext" gives two items.
    EXPECT_EQ(Settings.IgnoredExtList, (QStringList{".MY", ".EXT"}));
    Settings.SetIgnoredExtensions(QStringLiteral("\"tar gz\",,bin,"));
    // Quotes keep a space inside one item, and empty items between or after commas are dropped.
    EXPECT_EQ(Settings.IgnoredExtList, (QStringList{".TAR GZ", ".BIN"}));
    Settings.SetIgnoredExtensions(QString());
    EXPECT_TRUE(Settings.IgnoredExtList.isEmpty());
}

TEST(SpecialFolders, documents_and_application_data_are_known) {
    EXPECT_EQ(GetSpecialFolderPath(CSIDL_PERSONAL),
              QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    EXPECT_EQ(GetSpecialFolderPath(CSIDL_APPDATA),
              QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
    EXPECT_FALSE(GetSpecialFolderPath(CSIDL_APPDATA).isEmpty());
    // An id with no mapping gives an empty string.
    EXPECT_EQ(GetSpecialFolderPath(0x7777), QString());
}
} // namespace
