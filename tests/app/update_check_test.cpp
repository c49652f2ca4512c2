// The update check against nginx on loopback serving the update file; the dialogs go to a
// recorder of the person's side.
#include "app/application.h"
#include "app/update_check.h"
#include "app/updater.h"
#include "support/http_servers.h"
#include "support/log_texts.h"
#include "support/recording_ui.h"
#include "support/temp_places.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {
class UpdateCheck : public testing::Test {
protected:
    void SetUp() override {
        QDir().mkpath(Site.filePath("product/corvela"));
        // Qt's 0x7755 gives the owner every right and gives group and others read and execute.
        // Without the execute bits, nginx's worker could not reach the files in the temporary
        // folder.
        QFile::setPermissions(Site.path(), QFile::Permissions(0x7755));
        Nginx = std::make_unique<TLocalNginx>(Site.path());
        if (!Nginx->Running())
            GTEST_SKIP() << "needs nginx";
    }
    void Publish(const QByteArray& Content) {
        // Opening with WriteOnly truncates, so each call replaces what the previous check
        // published.
        QFile File(Site.filePath("product/corvela/update.txt"));
        ASSERT_TRUE(File.open(QIODevice::WriteOnly));
        File.write(Content);
    }
    // The published text against a program of version Own.
    TUpdateResult Check(const QByteArray& Content, const QString& Own = QStringLiteral("3.2.0.4")) {
        Publish(Content);
        // Each check gets a new updater, so no downloaded content carries over between the cases
        // of a test.
        TUpdater Updater(Nginx->Url(QStringLiteral("/product/corvela/update.txt")));
        Updater.CurrentVersion = Own;
        return Updater.Check();
    }

    QTemporaryDir Site;
    std::unique_ptr<TLocalNginx> Nginx;
};

TEST_F(UpdateCheck, the_published_version_is_compared_part_by_part_as_numbers) {
    EXPECT_EQ(Check("3.2.0.5"), urAvailable);
    // The "FORCE-" prefix and a trailing CRLF are both accepted.
    EXPECT_EQ(Check("FORCE-3.2.0.5\r\n"), urForced);
    EXPECT_EQ(Check("3.2.0.4"), urLatest);
    EXPECT_EQ(Check("FORCE-3.2.0.4"), urLatest) << "forced only matters when newer";
    EXPECT_EQ(Check("3.2.0"), urUnreachable) << "three parts against four";
    EXPECT_EQ(Check("3.2.0.4 beta"), urUnreachable) << "the blank splits: the version is beta";
    // An empty file counts as an error, while text that names no valid version counts as
    // unreachable.
    EXPECT_EQ(Check(""), urError);
    EXPECT_EQ(Check("3.x.0.4"), urUnreachable) << "a part that is no number";
    // Numbers, not texts: 10 is more than 2 and 9, and the first part that differs decides.
    EXPECT_EQ(Check("3.10.0.4"), urAvailable);
    EXPECT_EQ(Check("3.10.0.0", QStringLiteral("3.9.0.0")), urAvailable);
    // When the published version is older, the result is urLatest, not an offer.
    EXPECT_EQ(Check("1.5.0.0", QStringLiteral("2.0.0.0")), urLatest) << "never a downgrade";
    EXPECT_EQ(Check("3.1.9.9"), urLatest);
}

TEST_F(UpdateCheck, only_the_first_block_of_the_file_is_read) {
    // Read whole, the text would split into two pieces and name no version.
    const QByteArray Long = "3.2.0.5" + QByteArray(1100, ' ') + "-FORCE";
    Publish(Long);
    TUpdater Updater(Nginx->Url(QStringLiteral("/product/corvela/update.txt")));
    Updater.CurrentVersion = QStringLiteral("3.2.0.4");
    ASSERT_TRUE(Updater.Download(Updater.Url));
    EXPECT_EQ(Updater.Content.size(), 1024);
    EXPECT_EQ(Updater.Compare(), urAvailable);
}

TEST_F(UpdateCheck, what_cannot_be_fetched_is_unreachable_and_a_silent_host_is_given_up) {
    EXPECT_EQ(TUpdater(Nginx->Url(QStringLiteral("/nothing.txt"))).Check(), urUnreachable)
        << "a 404 page is fetched and names no version";
    // Nothing listens on a free port, so the connection fails at once.
    EXPECT_EQ(TUpdater(QStringLiteral("http://127.0.0.1:%1/u.txt").arg(FreePort())).Check(),
              urUnreachable);
    TFaultServer Silent;
    if (!Silent.Running())
        GTEST_SKIP() << "needs python3";
    // A host that never answers: only the time-out ends the check.
    TUpdater Waiting(Silent.Url(QStringLiteral("stallhead=-1")));
    // A short time-out keeps this case quick, since the silent server stalls its reply with no
    // end.
    Waiting.TimeoutMs = 1500;
    EXPECT_EQ(Waiting.Check(), urUnreachable);
    EXPECT_EQ(TUpdater(QString()).TimeoutMs, 5000) << "the start-up waits five seconds at most";
}

// Each answer of the site, at start-up and from the menu: dialogs, log lines, the end.
TEST_F(UpdateCheck, start_up_and_menu_say_what_the_design_says) {
    // One published text, together with what start-up and the Help menu should log, ask and show
    // for it.
    struct TCase {
        QByteArray Published;
        QStringList StartLog;   // after "Version: ..."
        QStringList StartAsked; // questions at start-up
        bool Ends;
        QStringList MenuShown; // messages and questions from the menu
        QStringList MenuLog;
    };
    const QString Forced =
        "An important update is available.\rYou need to install the new version, \r";
    const QString Cannot = "Updater: can not check if a new version is available";
    const QList<TCase> Cases = {
        {"9.0.0.0",
         {},
         {},
         false,
         {"An update is available.\rWould you like to get it now?"},
         {"Updater: an update is available"}},
        {"FORCE-9.0.0.0\n",
         {},
         {Forced + "would you like to get it now?"},
         true,
         {Forced + "Would you like to get it now?"},
         {}},
        {"0.0.0.1",
         {"Updater: you have the latest version"},
         {},
         false,
         {"You have the latest version"},
         {"Updater: you have the latest version"}},
        {"",
         {Cannot},
         {},
         false,
         {"Not able to check if a new version is available, visit Web site for more "
          "information"},
         {Cannot}},
    };
    for (const TCase& Case : Cases) {
        SCOPED_TRACE(Case.Published.toStdString());
        Publish(Case.Published);
        TTempPlaces Temp;
        TRecordingUI UI;
        TApplicationPlaces Places;
        Places.AppDataFolder = Temp.Path("appdata");
        Places.Settings = Temp.Places();
        Places.ProgramFolder = QStringLiteral(CORVELA_BIN_DIR);
        TApplication App(UI, Places);
        // The application's web host is the local nginx, whose site holds the file that Publish
        // wrote.
        App.WebHost = Nginx->Url(QString());
        TUpdateCheck Updates(App, UI);
        int Ended = 0;
        Updates.OnEndApplication = [&] { ++Ended; };

        // Every question at start-up is declined. For the forced case, declining still ends the
        // program.
        UI.Answer = false; // Cancel ends a forced start-up as well
        Updates.CheckForUpdate();
        EXPECT_EQ(LogTexts(App.Log), QStringList{"Version: " CORVELA_VERSION} + Case.StartLog);
        EXPECT_EQ(UI.Questions, Case.StartAsked);
        // Start-up only asks questions and never shows plain messages.
        EXPECT_TRUE(UI.Messages.isEmpty());
        EXPECT_EQ(Ended, Case.Ends ? 1 : 0);

        UI.Answer = true;
        UI.Questions.clear();
        // Only the log lines added from here on belong to the menu check.
        const qsizetype Logged = App.Log.Entries().size();
        Updates.ItemHelpCheckUpdateClick();
        // Questions are listed before messages, which matches each case's MenuShown.
        EXPECT_EQ(UI.Questions + UI.Messages, Case.MenuShown);
        EXPECT_EQ(LogTexts(App.Log).mid(Logged), Case.MenuLog);
        EXPECT_EQ(Ended, Case.Ends ? 1 : 0) << "the menu check never ends the program";
        const bool Offered = Case.Published.contains("9.0.0.0");
        EXPECT_EQ(UI.Opened, Offered ? QStringList{App.MakerPage("/?f=update")} : QStringList())
            << "OK opens the download page";
    }
}
} // namespace
