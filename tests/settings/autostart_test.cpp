/*
 * Checks that the login autostart entry follows the Startup setting, for each TSettings and each
 * direct AddToStartup or RemoveFromStartup call. Save writes or removes the desktop entry in the
 * temporary autostart folder according to Startup. AddToStartup never replaces an entry that is
 * already there, and autostart failures reach neither the caller nor the user. DesktopExecValue
 * turns an executable path into a quoted Exec value. Each fixture gets fresh temporary places and
 * a recording UI that captures any message shown.
 */
#include "platform/autostart.h"
#include "settings/settings.h"
#include "support/recording_ui.h"
#include "support/temp_places.h"

#include <QFile>
#include <QSettings>
#include <gtest/gtest.h>

namespace {
// Returns what follows "Exec=" on the first such line. "<no entry>" marks a file that cannot be
// opened, while an existing file without an Exec line gives an empty string, so the two cases stay
// apart.
QString ExecLine(const QString& Entry) {
    QFile File(Entry);
    if (!File.open(QIODevice::ReadOnly))
        return QStringLiteral("<no entry>");
    for (const QByteArray& Line : File.readAll().split('\n'))
        if (Line.startsWith("Exec="))
            return QString::fromUtf8(Line.mid(5));
    return QString();
}

class StartWithLogin : public testing::Test {
protected:
    TTempPlaces Temp;
    TRecordingUI UI;
};

TEST_F(StartWithLogin, follows_the_startup_setting_at_each_save) {
    // The space in the path shows that the Exec value is wrapped in quotes.
    Temp.ExePath = QStringLiteral("/opt/My Apps/corvela");
    TSettings Settings(UI.Messenger(), Temp.Places());
    ASSERT_TRUE(Settings.Startup) << "a fresh store starts with login";
    // Startup defaults to true, yet constructing the settings writes nothing; only Save creates
    // the entry.
    EXPECT_FALSE(QFile::exists(Temp.AutostartEntry()));
    Settings.Save();
    EXPECT_EQ(ExecLine(Temp.AutostartEntry()), "\"/opt/My Apps/corvela\"");
    Settings.Startup = false;
    Settings.Save();
    EXPECT_FALSE(QFile::exists(Temp.AutostartEntry()));
    Settings.Startup = true;
    Settings.Save();
    EXPECT_EQ(ExecLine(Temp.AutostartEntry()), "\"/opt/My Apps/corvela\"");
}

TEST_F(StartWithLogin, the_entry_is_a_desktop_file_that_parses) {
    AddToStartup(Temp.AutostartFolder(), QStringLiteral("Corvela"), QStringLiteral("/usr/bin/c"));
    QSettings Entry(Temp.AutostartEntry(), QSettings::IniFormat);
    Entry.beginGroup(QStringLiteral("Desktop Entry"));
    EXPECT_EQ(Entry.value("Type").toString(), "Application");
    EXPECT_EQ(Entry.value("Name").toString(), "Corvela");
}

TEST_F(StartWithLogin, an_existing_entry_is_left_unchanged) {
    AddToStartup(Temp.AutostartFolder(), QStringLiteral("Corvela"), QStringLiteral("/old/path"));
    // The second call with a new path must not rewrite the file, so Exec still holds "/old/path".
    AddToStartup(Temp.AutostartFolder(), QStringLiteral("Corvela"), QStringLiteral("/new/path"));
    EXPECT_EQ(ExecLine(Temp.AutostartEntry()), "\"/old/path\"");
}

TEST_F(StartWithLogin, errors_are_swallowed) {
    // A plain file named "autostart" stands where the folder should be, so both creating and
    // removing the entry fail; the test then checks that neither throws nor messages the user.
    Temp.WriteFile(QStringLiteral("autostart"), "a file where the folder should be");
    TSettings Settings(UI.Messenger(), Temp.Places());
    EXPECT_NO_THROW(Settings.Save());
    Settings.Startup = false;
    EXPECT_NO_THROW(Settings.Save());
    EXPECT_NO_THROW(RemoveFromStartup(Temp.AutostartFolder(), QStringLiteral("Nothing")));
    EXPECT_TRUE(UI.Messages.isEmpty());
}

TEST(DesktopExec, quotes_and_escapes_the_path) {
    EXPECT_EQ(DesktopExecValue(QStringLiteral("/usr/bin/corvela")), "\"/usr/bin/corvela\"");
    EXPECT_EQ(DesktopExecValue(QStringLiteral("/a b/c")), "\"/a b/c\"");
    // Inside the quotes, a quote, $ and ` each get a backslash, and that backslash is then doubled
    // by the desktop file's string escaping: `/a"b$c` becomes `/a\\"b\\$c`.
    EXPECT_EQ(DesktopExecValue(QStringLiteral("/a\"b$c`d")), "\"/a\\\\\"b\\\\$c\\\\`d\"");
    // A backslash is escaped and then doubled again, so the one in /a\b becomes four.
    EXPECT_EQ(DesktopExecValue(QStringLiteral("/a\\b")), "\"/a\\\\\\\\b\"");
    // % starts an Exec field code, so a literal % is written as %%.
    EXPECT_EQ(DesktopExecValue(QStringLiteral("/100%")), "\"/100%%\"");
}
} // namespace
