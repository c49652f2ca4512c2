/*
 * Tests that TApplication builds its data folders, loads settings and formats, and goes on
 * starting up when a folder cannot be made. They check that FirstActivation runs only once and
 * that the detector pairs requests with responses by address. The notification setting decides
 * between a popup and a download, and Exit saves the settings. Every test builds the application
 * from Places(), so nothing outside the temporary folder and the build's program folder is
 * touched.
 */
#include "app/application.h"
#include "support/log_texts.h"
#include "support/recording_ui.h"
#include "support/temp_places.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

namespace {
class Application : public testing::Test {
protected:
    // App data goes to a temporary folder that each test gets anew. The program folder is the
    // build's binary folder, so the formats file there is read.
    TApplicationPlaces Places() const {
        TApplicationPlaces Places;
        Places.AppDataFolder = Temp.Path("appdata");
        Places.ProgramFolder = QStringLiteral(CORVELA_BIN_DIR);
        Places.Settings = Temp.Places();
        return Places;
    }

    TTempPlaces Temp;
    TRecordingUI UI;
};

TEST_F(Application, creates_its_folders_and_loads_settings_and_formats) {
    TApplication App(UI, Places());
    EXPECT_TRUE(QDir(Temp.Path("appdata/Corvela/completed")).exists());
    EXPECT_EQ(App.DataFolder, Temp.Path("appdata/Corvela"));
    EXPECT_EQ(App.Settings->ContentTypes.value(8), "AUDIO/MPEG");
    EXPECT_TRUE(QDir(App.Settings->DestFolder).exists());
    // A clean start-up writes nothing to the log.
    EXPECT_TRUE(LogTexts(App.Log).isEmpty());
}

TEST_F(Application, folders_that_cannot_be_made_are_logged_and_start_up_goes_on) {
    // A plain file named appdata blocks the data folder and so its completed subfolder. Each
    // failure is logged once, in that order, and the formats still load.
    Temp.WriteFile("appdata", "a file where the folder should be");
    TApplication App(UI, Places());
    EXPECT_EQ(LogTexts(App.Log),
              (QStringList{"Can not create folder: " + Temp.Path("appdata/Corvela"),
                           "Can not create folder: " + Temp.Path("appdata/Corvela/completed")}));
    EXPECT_FALSE(App.Settings->Formats.isEmpty());
}

TEST_F(Application, first_activation_runs_once_and_hands_media_over) {
    TApplication App(UI, Places());
    App.LocalIP.HostName = [] { return QStringLiteral("desk"); };
    App.LocalIP.ResolveIPv4 = [](const QString&) { return QStringList{"198.51.100.2"}; };
    // A dual-stack adapter with a stable and a temporary IPv6 address.
    App.LocalIP.Adapters = [] {
        return QList<TAdapterInfo>{
            {"eth0", "198.51.100.2", {"2001:db8::2", "2001:db8::a1:b2ff:fec3:d4e5", "fe80::2"}}};
    };
    // An empty adapter table and index -1 leave no adapter to choose, so activation logs that none
    // was detected instead of opening a device.
    App.Control->AdapterTable = [] { return QList<TAdapterInfo>{}; };
    App.Settings->AdapterIndex = -1;
    App.FirstActivation();
    // The second call must add nothing: the own-IP line is counted to be exactly one.
    App.FirstActivation();
    EXPECT_EQ(LogTexts(App.Log).count("Own IP: 198.51.100.2, 2001:db8::2, "
                                      "2001:db8::a1:b2ff:fec3:d4e5, fe80::2"),
              1);
    EXPECT_EQ(App.Detector->OwnIP(), "198.51.100.2");
    EXPECT_EQ(LogTexts(App.Log).last(), "Adaptater not detected automatically");

    // Detection is switched on by hand. A request, then a response with the ports swapped, makes
    // one media.
    App.Detector->DetectionActive = true;
    App.Detector->HandleSegment(0xC6336402, 0xCB007105, 40000, 80,
                                "GET /v/a.flv HTTP/1.1\r\nHost: h\r\n\r\n");
    App.Detector->HandleSegment(0xCB007105, 0xC6336402, 80, 40000,
                                "HTTP/1.1 200 OK\r\nContent-Type: video/x-flv\r\n\r\n");
    // The default notification setting shows a popup and starts no download.
    ASSERT_EQ(UI.Shown.size(), 1) << "notification mode: the popup";
    // Over IPv6, from the temporary address: paired by address, the URL as browsers write it.
    const TIpAddress Temporary = *TIpAddress::FromText(u"2001:db8::a1:b2ff:fec3:d4e5");
    const TIpAddress Server = *TIpAddress::FromText(u"2001:db8:1::5");
    App.Detector->HandleSegment(Temporary, Server, 40001, 8080,
                                "GET /v/b.flv HTTP/1.1\r\nHost: [2001:DB8:1:0::5]:8080\r\n\r\n");
    // Same ports as the IPv6 request but IPv4 addresses, so it must not complete that pair.
    App.Detector->HandleSegment(0xCB007105, 0xC6336402, 8080, 40001,
                                "HTTP/1.1 200 OK\r\nContent-Type: video/x-flv\r\n\r\n");
    EXPECT_EQ(UI.Shown.size(), 1) << "an IPv4 response never pairs with an IPv6 request";
    App.Detector->HandleSegment(Server, Temporary, 8080, 40001,
                                "HTTP/1.1 200 OK\r\nContent-Type: video/x-flv\r\n\r\n");
    ASSERT_EQ(UI.Shown.size(), 2);
    // The Host header's upper-case, zero-group form comes out compressed and lower-case in the
    // URL.
    EXPECT_EQ(UI.Shown.last().Url, "http://[2001:db8:1::5]:8080/v/b.flv");
    EXPECT_EQ(App.Manager->Downloads.rowCount(), 0);
    // Setting 1 switches to automatic mode: the next pair starts a download and shows the manager
    // once.
    App.Settings->NotificationType = 1;
    App.Detector->HandleSegment(0xC6336402, 0xCB007105, 40001, 80,
                                "GET /v/b.flv HTTP/1.1\r\nHost: 127.0.0.1:1\r\n\r\n");
    App.Detector->HandleSegment(0xCB007105, 0xC6336402, 80, 40001,
                                "HTTP/1.1 200 OK\r\nContent-Type: video/x-flv\r\n\r\n");
    EXPECT_EQ(App.Manager->Downloads.rowCount(), 1) << "automatic mode: a download";
    EXPECT_EQ(UI.ManagerShown, 1);
}

TEST_F(Application, exit_saves_the_settings) {
    {
        TApplication App(UI, Places());
        App.Settings->MinFileSize = 123;
        App.Exit();
    }
    TSettings Again(UI.Messenger(), Temp.Places());
    EXPECT_EQ(Again.MinFileSize, 123);
    // No log file is left in the program folder.
    EXPECT_FALSE(QFile::exists(QStringLiteral(CORVELA_BIN_DIR "/log.txt")));
}
} // namespace
