// The media popup and the save-to dialog on Qt's offscreen platform: the slides step by step, a
// media replacing another, the information, and the dialog's destination and settings.
#include "app/popup_texts.h"
#include "gui/alert_popup.h"
#include "gui/balloon_hint.h"
#include "gui/folder_edit.h"
#include "gui/preview_player.h"
#include "gui/save_to_dialog.h"
#include "support/engine_run.h"
#include "support/tray_program_rig.h"

#include <QComboBox>
#include <QEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>
#include <QTimer>
#include <QToolButton>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {
// The popup's client widths and left edges, one pair per change.
class TSlideRecorder : public QObject {
public:
    // The filter is installed as the recorder is built, so every event of the watched popup passes
    // through eventFilter from then on.
    explicit TSlideRecorder(QWidget& Watched) { Watched.installEventFilter(this); }
    // Queues Then when the popup reaches Width, so that it runs between two steps of the slide.
    void WhenWidth(int Width, std::function<void()> Then) {
        // Only one action is held: a second call before the first has run replaces both the width
        // and the action.
        AtWidth = Width;
        Queued = std::move(Then);
    }
    // Each entry is (width, left edge) after one change of width; tests clear it between slides so
    // that one slide can be counted at a time.
    QList<QPair<int, int>> Steps;

protected:
    // Only resizes that change the width are recorded, and never one whose old size is invalid, as
    // on a first resize. Returning false lets the popup handle every event as usual.
    bool eventFilter(QObject* Watched, QEvent* Event) override {
        const auto* Resize =
            Event->type() == QEvent::Resize ? static_cast<QResizeEvent*>(Event) : nullptr;
        if (Resize && Resize->oldSize().isValid() &&
            Resize->oldSize().width() != Resize->size().width()) {
            const auto* Popup = static_cast<QWidget*>(Watched);
            Steps.append({Popup->geometry().width(), Popup->geometry().x()});
            // The action is posted with a zero delay instead of being called here, so it runs
            // after this resize has been handled; std::exchange empties Queued first, so the
            // action fires once even if the slide out passes the same width again.
            if (Popup->geometry().width() == AtWidth && Queued)
                QTimer::singleShot(0, std::exchange(Queued, nullptr));
        }
        return false;
    }

private:
    // -1 is a width the popup never takes, so nothing fires until WhenWidth is called.
    int AtWidth = -1;
    std::function<void()> Queued;
};

class Popup : public testing::Test, public TTrayProgramRig {
protected:
    TAlertMsgF& Alert() const { return *Program.AlertMsgF; }
    // The dialogs are looked up as children of the popup, so a dialog drops out of this list once
    // it has been destroyed.
    QList<TFSaveTo*> Dialogs() const { return Alert().findChildren<TFSaveTo*>(); }
    QString Movie() const { return Alert().ShockwaveFlash1->Movie(); }
    // The expected preview string for a media, built by PreviewMovie from the build's binary
    // folder and the media's URL, to compare with what the popup's player holds.
    QString MovieFor(const TMedia& M) const {
        return PreviewMovie(QStringLiteral(CORVELA_BIN_DIR), M.Url);
    }

    const QRect Screen = QGuiApplication::primaryScreen()->geometry();
    // Nothing answers there: a download started from these fails quietly.
    const TMedia First =
        Media(QStringLiteral("first"), QStringLiteral("http://127.0.0.1:1/a/first.flv"));
    const TMedia Second =
        Media(QStringLiteral("second"), QStringLiteral("http://127.0.0.1:1/b/second.flv"));
};

TEST_F(Popup, slides_in_and_out_in_five_pixel_steps_at_the_right_edge) {
    EXPECT_FALSE(Alert().isVisible());
    // Worked on a 1920×1080 screen at the origin: the popup waits at x 1920 and y 1080 − 270 =
    // 810, 1 pixel wide and 117 high, so nothing of it is on screen.
    EXPECT_EQ(Alert().geometry(),
              QRect(Screen.left() + Screen.width(),
                    Screen.top() + Screen.height() - Screen.height() / 4, 1, 117))
        << "waiting one pixel wide beyond the right edge, three quarters down";
    TSlideRecorder Slides(Alert());
    Alert().ShowMedia(First);
    ASSERT_EQ(Slides.Steps.size(), 48);
    // Step n, counted from 0, adds 5 to the width and moves the left edge 5 further in: after the
    // first step the width is 6 at the right edge − 5, after the 48th it is 1 + 240 = 241 at the
    // right edge − 240.
    for (int Step = 0; Step < 48; ++Step)
        ASSERT_EQ(Slides.Steps[Step],
                  qMakePair(1 + 5 * (Step + 1), Screen.left() + Screen.width() - 5 * (Step + 1)))
            << Step;
    // With x = left + width − 240 and a width of 241, right() = x + 241 − 1 = left + width, which
    // is Screen.right() + 1.
    EXPECT_EQ(Alert().geometry().right(), Screen.right() + 1) << "one pixel beyond the edge";
    EXPECT_TRUE(Alert().Shown);
    EXPECT_TRUE(Alert().ShockwaveFlash1->isVisible());
    EXPECT_EQ(Movie(), MovieFor(First)) << "the preview starts at the end of the slide";

    Slides.Steps.clear();
    Alert().BtnClose->click();
    ASSERT_EQ(Slides.Steps.size(), 48);
    // The slide out ends at the waiting geometry again: 1 pixel wide at the screen's right edge.
    EXPECT_EQ(Slides.Steps.last(), qMakePair(1, Screen.left() + Screen.width()));
    EXPECT_FALSE(Alert().isVisible());
    EXPECT_FALSE(Alert().Shown);
    EXPECT_TRUE(Movie().isEmpty()) << "the preview is stopped and emptied";
    EXPECT_TRUE(Log().isEmpty());
}

TEST_F(Popup, a_second_media_replaces_the_first_also_in_the_middle_of_a_slide) {
    TSlideRecorder Slides(Alert());
    Alert().ShowMedia(First);
    Alert().ShowMedia(Second); // displayed: out, then in again
    // 48 steps in for First, 48 out, then 48 in for Second; index 95 is the last step of the slide
    // out, where the popup is back at width 1.
    ASSERT_EQ(Slides.Steps.size(), 48 * 3);
    EXPECT_EQ(Slides.Steps[48 * 2 - 1].first, 1);
    EXPECT_EQ(Alert().width(), 241);
    EXPECT_EQ(Movie(), MovieFor(Second));
    Alert().BtnInfoClick();
    EXPECT_TRUE(Alert().JvBalloonHint1->isVisible());
    EXPECT_EQ(Alert().JvBalloonHint1->Header(), "File information");
    // The information starts with the URL's host and port and the name of the media shown now,
    // Second.
    EXPECT_TRUE(
        Alert().JvBalloonHint1->Text().startsWith("Host: 127.0.0.1:1\nFile name: second\n"));

    // A third media arriving while the popup is still sliding in, and a close while it slides.
    Alert().BtnCloseClick();
    EXPECT_FALSE(Alert().JvBalloonHint1->isVisible()) << "the information goes with the popup";
    const TMedia Third =
        Media(QStringLiteral("third"), QStringLiteral("http://127.0.0.1:1/third.flv"));
    // Width 51 is reached after 10 of the 48 steps in, so Third arrives while the popup is still
    // sliding in for First.
    Slides.WhenWidth(51, [&] { Alert().ShowMedia(Third); });
    Alert().ShowMedia(First);
    // Although the slide for First was cut short, the popup ends at the full 241 and holds Third,
    // the last media handed over.
    EXPECT_EQ(Alert().width(), 241) << "never left half wide";
    EXPECT_TRUE(Alert().isVisible());
    EXPECT_EQ(Alert().Media.Url, Third.Url);
    EXPECT_EQ(Movie(), MovieFor(Third)) << "the preview belongs to the media last handed over";
    Alert().BtnCloseClick();
    // Width 101 is reached at step 20 of the slide in for Second, so the close arrives in the
    // middle of it and must win over the rest of the slide.
    Slides.WhenWidth(101, [&] { Alert().BtnCloseClick(); }); // a close in the middle of the slide
    Alert().ShowMedia(Second);
    EXPECT_FALSE(Alert().isVisible());
    EXPECT_EQ(Alert().width(), 1);
    EXPECT_TRUE(Movie().isEmpty()) << "no preview runs while hidden";
}

TEST_F(Popup, stopping_detection_slides_an_open_popup_out) {
    // Detection is started first, so that stopping it is a real change the popup has to follow.
    Program.App->Control->ConnectSniffer(true);
    ASSERT_TRUE(Program.App->Control->DetectionActive());
    Alert().ShowMedia(First);
    Program.App->Control->ConnectSniffer(false);
    EXPECT_FALSE(Alert().isVisible());
    EXPECT_TRUE(Movie().isEmpty());
}

TEST_F(Popup, each_download_now_opens_its_own_dialog_filled_from_the_media) {
    Alert().ShowMedia(First);
    // Two clicks on the same media open two dialogs; an open dialog is not reused.
    Alert().BtnDownload->click();
    Alert().BtnDownload->click();
    const QList<TFSaveTo*> Open = Dialogs();
    ASSERT_EQ(Open.size(), 2);
    for (TFSaveTo* Dialog : Open) {
        EXPECT_TRUE(Dialog->isVisible());
        EXPECT_EQ(Dialog->windowTitle(), "New Download");
        EXPECT_EQ(Dialog->size(), QSize(426, 151));
        EXPECT_EQ(Dialog->EdUrl->text(), First.Url);
        EXPECT_EQ(Dialog->EdFileName->text(), "first");
        EXPECT_EQ(Dialog->EdSaveTo->text(), Program.App->Settings->DestFolder);
        EXPECT_TRUE(Dialog->BtnOk->isDefault()) << "Enter downloads";
    }
}

TEST_F(Popup, ok_in_an_older_dialog_downloads_its_own_media_and_slides_the_newer_out) {
    Alert().ShowMedia(First);
    Alert().BtnDownload->click();
    // The dialog opened for First is kept while the popup moves on to Second, so its OK must still
    // download First.
    TFSaveTo* Older = Dialogs().first();
    Alert().ShowMedia(Second);
    ASSERT_TRUE(Alert().isVisible());

    const QString Folder = Temp.Path("chosen");
    Older->EdFileName->setText(QStringLiteral("clip.flv"));
    Older->EdSaveTo->setText(Folder);
    Older->BtnOk->click();
    EXPECT_FALSE(Alert().isVisible()) << "the newer media slid out";
    TDownloadManager& Manager = *Program.App->Manager;
    ASSERT_EQ(Manager.Downloads.rowCount(), 1);
    const TDownloadSettings* Job = Manager.JobAt(0);
    EXPECT_EQ(Job->Media.Url, First.Url);
    // The test expects the media's extension added after the typed name, even though that name
    // already ends in .flv.
    EXPECT_EQ(Job->Media.DestFile, QDir(Folder).filePath("clip.flv.flv"));
    EXPECT_EQ(Program.App->Settings->DestFolder, Folder);
    // A fresh TSettings over the same temporary places reads back what was written, so the folder
    // is shown to have reached storage and not only memory.
    EXPECT_EQ(TSettings([](const QString&) {}, Temp.Places()).DestFolder, Folder)
        << "stored at once";
    EXPECT_TRUE(ServeUntil([&] { return Dialogs().isEmpty(); }))
        << "the dialog is gone once closed";
}

TEST_F(Popup, cancel_and_the_close_box_leave_no_trace) {
    const QString Folder = Program.App->Settings->DestFolder;
    Alert().ShowMedia(First);
    Alert().BtnDownload->click();
    Alert().BtnDownload->click();
    // Both dialogs get another folder before either goes away, so the later checks show that
    // neither of them stored it.
    for (TFSaveTo* Dialog : Dialogs())
        Dialog->EdSaveTo->setText(Temp.Path("elsewhere"));
    Dialogs()[0]->BtnCancel->click();
    // close() stands for the window's close box, the second way of leaving without a download.
    Dialogs()[1]->close();
    EXPECT_TRUE(ServeUntil([&] { return Dialogs().isEmpty(); }));
    EXPECT_EQ(Program.App->Manager->Downloads.rowCount(), 0);
    EXPECT_EQ(Program.App->Settings->DestFolder, Folder);
    // Leaving a dialog does not touch the popup: it stays up and keeps playing First's preview.
    EXPECT_TRUE(Alert().isVisible()) << "the popup is left as it was";
    EXPECT_EQ(Movie(), MovieFor(First));
}
// A stream in the popup: its information tells its length and qualities; its dialog offers the
// qualities, the best first, one row taller than a file's.
TEST_F(Popup, a_streams_popup_and_dialog_offer_its_qualities) {
    const QUrl Url(QStringLiteral("http://127.0.0.1:1/show/master.m3u8"));
    // Two variants, 400000 bit/s at 320×180 and 2500000 bit/s at 1280×720, listed lowest first, so
    // the expected order shows the best one is put first.
    const auto Master = ParseHlsPlaylist(
        "#EXTM3U\n#EXT-X-STREAM-INF:BANDWIDTH=400000,RESOLUTION=320x180\nlow.m3u8\n"
        "#EXT-X-STREAM-INF:BANDWIDTH=2500000,RESOLUTION=1280x720\nhigh.m3u8\n",
        Url);
    ASSERT_TRUE(Master);
    // Only the high variant is given a media playlist: two 96-second segments, 192 s in all, which
    // is the 3:12 of Length.
    const QByteArray Media = "#EXTM3U\n#EXTINF:96,\na.ts\n#EXTINF:96,\nb.ts\n#EXT-X-ENDLIST\n";
    const QUrl High = Url.resolved(QUrl(QStringLiteral("high.m3u8")));
    TMedia Stream = TTrayProgramRig::Media(QStringLiteral("show"), Url.toString());
    Stream.Ext = QStringLiteral("mp4");
    Stream.Format.Desc = QStringLiteral("HLS Stream");
    auto Info = std::make_shared<TStreamInfo>(
        StreamFromHlsMaster(Url, *Master, {{High, *ParseHlsPlaylist(Media, High)}}));
    // The size comes from the stream's estimate, which the information marks as estimated.
    Stream.Size = Info->EstimatedSize();
    Stream.Stream = Info;

    Alert().ShowMedia(Stream);
    // The qualities run best first: 2500000 bit/s as 2.5 Mbit/s, then 400000 bit/s as 400 kbit/s.
    EXPECT_TRUE(FileInformation(Stream).endsWith(
        "File size: 58.6 MB (estimated)\rFile type: HLS Stream\rFile extension: mp4\r"
        "Length: 3:12\rQualities: 1280\u00D7720, 2.5 Mbit/s; 320\u00D7180, 400 kbit/s"))
        << FileInformation(Stream).toStdString();
    Alert().BtnDownload->click();
    ASSERT_EQ(Dialogs().size(), 1);
    TFSaveTo& Dialog = *Dialogs().first();
    EXPECT_EQ(Dialog.size(), QSize(426, 188));
    ASSERT_TRUE(Dialog.CbQuality->isVisible());
    EXPECT_EQ(Dialog.CbQuality->count(), 2);
    EXPECT_EQ(Dialog.CbQuality->itemText(0), "1280\u00D7720, 2.5 Mbit/s");
    EXPECT_EQ(Dialog.CbQuality->accessibleName(), "Quality");
    EXPECT_EQ(Dialog.EdFileName->text(), "show");
    // Pictures to look at: CORVELA_SCREENSHOTS=FOLDER.
    if (const char* Shots = std::getenv("CORVELA_SCREENSHOTS")) {
        Alert().BtnInfoClick();
        // A predicate that never holds makes ServeUntil wait out its 500 limit, so the balloon has
        // time to appear before the pictures are taken.
        ServeUntil([] { return false; }, 500);
        Alert().grab().save(QString::fromLocal8Bit(Shots) + "/stream_popup.png");
        Alert().JvBalloonHint1->grab().save(QString::fromLocal8Bit(Shots) + "/stream_info.png");
        Dialog.grab().save(QString::fromLocal8Bit(Shots) + "/stream_save_to.png");
    }
    // A file's dialog opened after the stream's keeps the 151-pixel height and hides the quality
    // box, so the stream's layout does not carry over.
    Alert().ShowMedia(First); // a file's dialog stays as designed
    Alert().BtnDownload->click();
    EXPECT_EQ(Dialogs().size(), 2);
    for (TFSaveTo* Other : Dialogs())
        if (Other != &Dialog) {
            EXPECT_EQ(Other->size(), QSize(426, 151));
            EXPECT_FALSE(Other->CbQuality->isVisible());
        }
}
} // namespace
