// The popup's preview with real media: nginx on loopback serves a short H.264/AAC video and an
// MP3 made here with ffmpeg. Each test runs in its own process, so the sound device it sees (a
// null sink of its own sound server, or none) is set before anything of Qt's media is used.
#include "app/popup_texts.h"
#include "downloads/preview_fetch.h"
#include "gui/alert_popup.h"
#include "gui/preview_player.h"
#include "gui/save_to_dialog.h"
#include "support/child_process.h"
#include "support/engine_run.h"
#include "support/http_servers.h"
#include "support/media_files.h"
#include "support/tray_program_rig.h"
#include "support/virtual_desktop.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMediaPlayer>
#include <QMouseEvent>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QVideoFrame>
#include <QVideoSink>
#include <QVideoWidget>
#include <gtest/gtest.h>
#include <iostream>

namespace {
class Preview : public testing::Test {
protected:
    // A missing tool skips the test instead of failing it. The fixture makes a 4-second video and
    // a 4-second MP3, plus fake.mp4 of 20000 'x' bytes that holds no media, and serves the folder
    // through a local nginx.
    void SetUp() override {
        if (QStandardPaths::findExecutable(QStringLiteral("ffmpeg")).isEmpty())
            GTEST_SKIP() << "needs ffmpeg";
        const QString Root = Dir.path();
        ASSERT_TRUE(MakeVideo(Root + "/clip.mp4", 4));
        ASSERT_TRUE(MakeSound(Root + "/song.mp3", 4));
        QFile Fake(Root + "/fake.mp4");
        ASSERT_TRUE(Fake.open(QIODevice::WriteOnly));
        Fake.write(QByteArray(20000, 'x'));
        Fake.close();
        // In Qt's flags 0x7755 gives owner and user read, write and execute, and group and others
        // read and execute, so other accounts can enter the folder and read its files.
        QFile::setPermissions(Root, QFile::Permissions(0x7755));
        Nginx = std::make_unique<TLocalNginx>(Root);
        if (!Nginx->Running())
            GTEST_SKIP() << "needs nginx";
    }
    QString Movie(const QString& Name) const {
        // The string the player is given for a file of this nginx, built by PreviewMovie from the
        // binary folder and the URL of Name.
        return PreviewMovie(QStringLiteral(CORVELA_BIN_DIR), Nginx->Url(u'/' + Name));
    }

    QTemporaryDir Dir;
    std::unique_ptr<TLocalNginx> Nginx;
};

// Without a sound server there is no audio device: the video must still play, silently.
TEST_F(Preview, a_video_shows_its_frames_even_without_any_sound_device) {
    // A socket path in the test's own folder where nothing listens, so there is no sound server
    // and hence no audio device.
    qputenv("PULSE_SERVER", QFile::encodeName(Dir.filePath("no-sound-server")));
    TPreviewPlayer Player;
    Player.resize(122, 80);
    Player.show();
    int Frames = 0;
    // isValid() counts as 0 or 1, so only frames with a picture are counted.
    QObject::connect(Player.Video->videoSink(), &QVideoSink::videoFrameChanged,
                     [&](const QVideoFrame& Frame) { Frames += Frame.isValid(); });
    QElapsedTimer Clock;
    Clock.start();
    Player.SetMovie(Movie("clip.mp4"));
    ASSERT_TRUE(ServeUntil([&] { return Frames > 0; }, 10000));
    std::cout << "first frame after " << Clock.elapsed() << " ms\n";
    // Ten frames instead of one show that the video goes on playing after its first picture.
    ASSERT_TRUE(ServeUntil([&] { return Frames >= 10; }, 10000)) << Frames;
    EXPECT_EQ(Player.Showing(), "video");
    EXPECT_TRUE(Player.Muted());
    // An empty movie clears the player's source back to an empty QUrl.
    Player.SetMovie(QString());
    EXPECT_EQ(Player.Player->source(), QUrl());
}

TEST_F(Preview, a_sound_shows_its_description_plays_and_unmutes_on_a_click) {
    if (QStandardPaths::findExecutable(QStringLiteral("pulseaudio")).isEmpty())
        GTEST_SKIP() << "needs pulseaudio";
    QProcess Sound;
    DiesWithTest(Sound);
    // HOME and XDG_RUNTIME_DIR in the temporary folder keep the sound server's files there; a bus
    // address to a socket that does not exist keeps it off the session bus.
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();
    Env.insert("HOME", Dir.path());
    Env.insert("XDG_RUNTIME_DIR", Dir.path());
    Env.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + Dir.filePath("no-bus"));
    Sound.setProcessEnvironment(Env);
    Sound.setStandardErrorFile(Dir.filePath("pulse.log"));
    const QString Socket = Dir.filePath("sound");
    // Standard pulseaudio options: stay in the foreground so QProcess holds it, skip the default
    // script, never exit when idle, no shared memory, no pid file, one unix socket open to
    // anonymous clients, and one null sink to play into.
    Sound.start(QStringLiteral("pulseaudio"),
                {"--daemonize=no", "-n", "--exit-idle-time=-1", "--disable-shm=yes",
                 "--use-pid-file=no",
                 "--load=module-native-protocol-unix auth-anonymous=1 socket=" + Socket,
                 "--load=module-null-sink sink_name=null"});
    // The socket appears only once the server is ready, so PULSE_SERVER is pointed at it only
    // after it exists.
    ASSERT_TRUE(WaitFor([&] { return QFile::exists(Socket); }));
    qputenv("PULSE_SERVER", QFile::encodeName("unix:" + Socket));

    TPreviewPlayer Player;
    Player.resize(122, 80);
    Player.show();
    Player.SetDescription(QStringLiteral("MPEG Audio"));
    Player.SetMovie(Movie("song.mp3"));
    ASSERT_TRUE(ServeUntil(
        [&] { return Player.Showing() == "audio" && Player.Player->position() > 500; }, 10000))
        << Player.Showing().toStdString() << ' ' << Player.Player->position();
    EXPECT_EQ(Player.Player->playbackState(), QMediaPlayer::PlayingState);
    EXPECT_TRUE(Player.Muted()) << "a preview never starts with sound";
    // A press at (10, 10), inside the 122×80 player; sending the same event twice toggles the
    // sound: the first unmutes, the second mutes again.
    QMouseEvent Click(QEvent::MouseButtonPress, QPointF(10, 10), QPointF(10, 10), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&Player, &Click);
    EXPECT_FALSE(Player.Muted());
    QCoreApplication::sendEvent(&Player, &Click);
    EXPECT_TRUE(Player.Muted());
    Player.SetMovie(QString());
    // The server is stopped and awaited for up to 5000 ms so that it does not outlive the test.
    Sound.terminate();
    Sound.waitForFinished(5000);
}

TEST_F(Preview, media_that_cannot_play_leave_the_popup_working) {
    qputenv("PULSE_SERVER", QFile::encodeName(Dir.filePath("no-sound-server")));
    TTrayProgramRig Rig;
    TAlertMsgF& Popup = *Rig.Program.AlertMsgF;
    // missing.mp4 is not on the server, and fake.mp4 is there but holds no media: both must end
    // with nothing shown, while the download button still opens a dialog.
    for (const char* Name : {"missing.mp4", "fake.mp4"}) {
        TMedia Media =
            TTrayProgramRig::Media(QStringLiteral("clip"), Nginx->Url(u'/' + QLatin1String(Name)));
        Popup.ShowMedia(Media);
        ASSERT_TRUE(ServeUntil([&] { return Popup.ShockwaveFlash1->Showing() == "none"; }, 10000))
            << Name;
        Popup.BtnDownload->click();
        auto* Dialog = Popup.findChild<TFSaveTo*>();
        ASSERT_TRUE(Dialog && Dialog->isVisible()) << Name;
        Dialog->close();
        // A short serve after closing lets the dialog's close take effect before the next media is
        // shown.
        ServeFor(20);
    }
    Popup.BtnCloseClick();
    EXPECT_FALSE(Popup.isVisible());
    EXPECT_FALSE(Rig.Log().contains("Exception: FlashPreview"))
        << "a media the player cannot decode is not a failure of the player";
}

// The longest wait between two turns of the event loop while it lives.
class TLoopWatch {
public:
    // The timer fires every 5 ms only while the event loop turns, so each timeout records the time
    // since the one before; a loop held for 800 ms leaves a gap of about 800 in Longest.
    TLoopWatch() {
        Since.start();
        QObject::connect(&Tick, &QTimer::timeout,
                         [this] { Longest = std::max(Longest, Since.restart()); });
        Tick.start(5);
    }
    qint64 Longest = 0;

private:
    QTimer Tick;
    QElapsedTimer Since;
};

// A server that trickles the media (20 KB/s) or sends its headers and then nothing: the program
// goes on answering while the popup's preview waits, the popup closes at once when asked, and a
// preview that cannot start shows "No preview" a few seconds after the popup came.
TEST_F(Preview, a_slow_or_stalling_server_never_holds_the_program) {
    qputenv("PULSE_SERVER", QFile::encodeName(Dir.filePath("no-sound-server")));
    ASSERT_TRUE(MakeVideo(Dir.filePath("long.mp4"), 60));
    TFaultServer Stalling;
    ASSERT_TRUE(Stalling.Running());
    TTrayProgramRig Rig;
    TAlertMsgF& Popup = *Rig.Program.AlertMsgF;
    for (const QString& Url :
         {Nginx->Url("/trickle/long.mp4"), Stalling.Url("size=60000000&stall=-1", "v.mp4")}) {
        // A new watch for each URL, so Longest covers only this media's preview.
        TLoopWatch Watch;
        Popup.ShowMedia(TTrayProgramRig::Media(QStringLiteral("clip"), Url));
        // The limit is the fetch deadline plus 5000, so a fetch that keeps its deadline ends well
        // inside it.
        ASSERT_TRUE(ServeUntil([&] { return !Popup.ShockwaveFlash1->Fetching(); },
                               TPreviewFetch::DeadlineMs + 5000))
            << Url.toStdString();
        // Half a second more lets the player settle on what it shows before Showing is read.
        ServeFor(500);
        const QString Shown = Popup.ShockwaveFlash1->Showing();
        Popup.BtnCloseClick();
        EXPECT_FALSE(Popup.isVisible());
        std::cout << Url.toStdString() << ": " << Shown.toStdString()
                  << ", the event loop waited at most " << Watch.Longest << " ms\n";
        EXPECT_LT(Watch.Longest, 1000) << "the program stood still for the preview";
    }
    // The stalling server serves only the second URL, so a single request means the preview did
    // not ask again while the popup was up.
    EXPECT_EQ(Stalling.Requests().size(), 1) << "one request for the preview of a popup";
}
} // namespace
