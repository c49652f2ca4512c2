// The windows on Qt's offscreen platform: every menu item's effect, the marks, the views, the
// lists' commands. Detection reads the recorded capture instead of a device.
#include "downloads/download_job.h"
#include "downloads/download_manager.h"
#include "gui/add_url_dialog.h"
#include "gui/download_lists.h"
#include "gui/main_window.h"
#include "gui/menu_commands.h"
#include "gui/settings_window.h"
#include "gui/tray_icon.h"
#include "gui/tray_program.h"
#include "support/engine_run.h"
#include "support/http_servers.h"
#include "support/log_texts.h"
#include "support/netns_lab.h"
#include "support/temp_places.h"
#include "support/tray_program_rig.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QTabWidget>
#include <QTableView>
#include <QTimer>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {
class Windows : public testing::Test, public TTrayProgramRig {
protected:
    // The marks of "Start detection", "Stop detection", "Start/Stop detection" and the tray image.
    QString DetectionDisplay() const {
        // Each mark is written as 1 or 0, followed by the tray image number, so '101 image 0'
        // means Start and Start/Stop checked and Stop not.
        return QStringLiteral("%1%2%3 image %4")
            .arg(Item("BtnStartDetection")->isChecked())
            .arg(Item("BtnStopDetection")->isChecked())
            .arg(Item("BtnStartStopDetection")->isChecked())
            .arg(Program.FrmMain->TrayIcon->Image());
    }
};

TEST_F(Windows, the_menus_carry_the_designed_items_in_order) {
    QStringList Bar;
    // Each top-level menu becomes one line 'Title: item|item', with the & of its shortcut removed.
    for (QAction* Menu : Program.FrmMain->menuBar()->actions()) {
        QStringList Items;
        for (QAction* I : Menu->menu()->actions())
            Items << I->text();
        Bar << Menu->text().remove(u'&') + ": " + Items.join(u'|');
    }
    EXPECT_EQ(Bar, (QStringList{
                       "File: Quit application",
                       "Detection: Start detection|Stop detection",
                       "Notification: Be notified each time a media is detected|Download all "
                       "detected medias",
                       "Settings: General Settings|Network|Supported formats|Proxy|Log",
                       "Help: Check for update|Visit Web site",
                       "Downloads: Add URL\u2026",
                   }));
    // Separators are written as '-' here, so their places in these menus are checked as well.
    const auto Captions = [](const QMenu* Menu) {
        QStringList Texts;
        for (QAction* I : Menu->actions())
            Texts << (I->isSeparator() ? QStringLiteral("-") : I->text());
        return Texts.join(u'|');
    };
    QMenu* Tray = Program.FrmMain->TrayIcon->PopupMenuTrayIcon();
    EXPECT_EQ(Captions(Tray), "Help|-|Download manager|Settings|-|Start/Stop detection|-|Exit");
    // Action 0 is the Help submenu; action 3, after a separator and Download manager, is the
    // Settings submenu.
    EXPECT_EQ(Captions(Tray->actions()[0]->menu()), "Check for update|Visit Web site");
    EXPECT_EQ(Captions(Tray->actions()[3]->menu()),
              "General Settings|Network|Supported formats|Proxy|Log");
    EXPECT_EQ(Captions(Program.FrmMain->Lists->PMDownloading),
              "Pause|Resume|-|Cancel and Remove file|Stop recording");
    // The stop-recording command stays hidden as long as no live stream's line calls for it.
    EXPECT_FALSE(Item("BtnStopRecording")->isVisible()) << "for a live stream's line only";
    EXPECT_EQ(Captions(Program.FrmMain->Lists->PMCompleted),
              "Open file|Open folder containing file|-|Delete file|Remove from list");
    // Each of these items must carry an image; a null icon means none was set.
    for (const char* Imaged :
         {"TrayItemHelp", "TrayItemDownloadManager", "TrayItemOptions", "ItemHelpCheckUpdate",
          "ItemHelpVisitWebSite", "TrayItemExit", "BtnPause", "BtnResume", "BtnCancel",
          "BtnOpenFile", "BtnOpenFolder", "BtnRemoveCompleted"})
        EXPECT_FALSE(Item(Imaged)->icon().isNull()) << Imaged;
    EXPECT_EQ(Program.FrmMain->windowTitle(), "Corvela");
    EXPECT_EQ(Program.FrmMain->size(), QSize(794, 321));
    EXPECT_FALSE(Program.FrmMain->isVisible()) << "the windows start hidden";
}

TEST_F(Windows, every_detection_item_toggles_and_the_marks_follow) {
    // Before detection has reported any state, no item is checked and the image is 0.
    EXPECT_EQ(DetectionDisplay(), "000 image 0") << "before the first state: no mark";
    Program.Start();
    // The log line is the sign that Program.Start has connected detection.
    ASSERT_TRUE(ServeUntil([&] { return Log().contains("Status: connected"); }));
    EXPECT_EQ(DetectionDisplay(), "101 image 0");
    EXPECT_TRUE(Log().contains("Own IP: 198.51.100.2"));

    Trigger("BtnStartDetection"); // "Start detection" while on turns it off
    EXPECT_FALSE(Program.App->Control->DetectionActive());
    // Off: only Stop is checked, and the tray image changes to 7.
    EXPECT_EQ(DetectionDisplay(), "010 image 7");
    EXPECT_EQ(Log().last(), "Status: De-connected");
    Trigger("BtnStopDetection"); // and "Stop detection" while off turns it on
    EXPECT_TRUE(Program.App->Control->DetectionActive());
    EXPECT_EQ(DetectionDisplay(), "101 image 0");
    Trigger("BtnStartStopDetection");
    EXPECT_EQ(DetectionDisplay(), "010 image 7");

    // A start that fails changes neither the state nor the marks.
    Program.App->Control->ReadFromFile(Temp.Path("gone.pcap"));
    Trigger("BtnStartStopDetection");
    EXPECT_FALSE(Program.App->Control->DetectionActive());
    EXPECT_EQ(DetectionDisplay(), "010 image 7");
    // The failed start raises no message box.
    EXPECT_TRUE(Boxes.Texts.isEmpty());
}

TEST_F(Windows, the_notification_items_keep_exactly_one_mark) {
    // The two marks and the stored mode, for example '10 mode 0' when "each time" is checked.
    const auto Marks = [&] {
        return QStringLiteral("%1%2 mode %3")
            .arg(Item("BtnNotifEachTime")->isChecked())
            .arg(Item("BtnNotifAll")->isChecked())
            .arg(Program.App->Settings->NotificationType);
    };
    Program.FrmMain->ShowDLManager(); // the marks come from the stored mode when shown
    EXPECT_EQ(Marks(), "10 mode 0");
    // Choosing "Download all" moves the single mark and stores mode 1.
    Trigger("BtnNotifAll");
    EXPECT_EQ(Marks(), "01 mode 1");
    Trigger("BtnNotifAll"); // choosing the checked item again keeps it checked
    EXPECT_EQ(Marks(), "01 mode 1");
    Trigger("BtnNotifEachTime");
    EXPECT_EQ(Marks(), "10 mode 0");
    Program.App->SetNotificationMode(5); // stored, marks unchanged
    EXPECT_EQ(Marks(), "10 mode 5");
}

TEST_F(Windows, each_settings_item_opens_its_page_and_detection_pauses_meanwhile) {
    Program.Start();
    ASSERT_TRUE(ServeUntil([&] { return Program.App->Control->DetectionActive(); }));
    TFSettings& Settings = *Program.FSettings;
    // Two sets of five items, each set reaching pages 0 to 4 in order; the window stays open from
    // one item to the next.
    const QList<QPair<const char*, int>> Items = {
        {"SpTBXItem2", 0},         {"Item5", 1},
        {"SpTBXItem3", 2},         {"SpTBXItem7", 3},
        {"SpTBXItem4", 4},         {"ItemOptionsSettings", 0},
        {"ItemOptionsNetwork", 1}, {"ItemOptionsDetection", 2},
        {"ItemOptionProxy", 3},    {"ItemOptionsLogs", 4},
    };
    for (const auto& [Name, Page] : Items) {
        Trigger(Name); // also while the window is already open on another page
        EXPECT_TRUE(Settings.isVisible()) << Name;
        EXPECT_EQ(Settings.Pages->currentIndex(), Page) << Name;
        EXPECT_FALSE(Program.App->Control->DetectionActive()) << Name;
    }
    // Switching pages while the window is open must not stop detection a second time.
    EXPECT_EQ(Log().count("Status: De-connected"), 1) << "stopped once, when the window came up";
    EXPECT_EQ(Settings.Pages->tabText(2), "Supported Formats");
    EXPECT_EQ(Settings.windowTitle(), "Settings");
    Settings.BtnCancelClick();
    EXPECT_FALSE(Settings.isVisible());
    EXPECT_TRUE(Program.App->Control->DetectionActive()) << "running again after Cancel";
}

TEST_F(Windows, without_an_adapter_the_network_page_and_the_message_come_up) {
    // No stored adapter and an empty adapter table make the automatic choice fail at start.
    Program.App->Settings->AdapterIndex = -1;
    Program.App->Control->AdapterTable = [] { return QList<TAdapterInfo>{}; };
    Program.Start();
    ASSERT_TRUE(ServeUntil([&] { return !Boxes.Texts.isEmpty(); }));
    EXPECT_EQ(Boxes.Texts, QStringList{"Your Network adapter connected to Internet has not been "
                                       "detected automatically, please select it manually."});
    EXPECT_TRUE(Program.FSettings->isVisible());
    // Page 1 is the Network page, where the adapter can be chosen.
    EXPECT_EQ(Program.FSettings->Pages->currentIndex(), 1);
    EXPECT_TRUE(Log().contains("Adaptater not detected automatically"));
}

TEST_F(Windows, double_click_shows_downloading_with_the_completed_list_reloaded) {
    TFrmMain& Main = *Program.FrmMain;
    // A completed record on disk before the window is shown; the count in the tree node comes from
    // it.
    AddCompleted(QStringLiteral("clip.mp4"));
    // The signal is emitted directly and stands for a double click on the tray icon.
    emit Main.TrayIcon->DoubleClicked();
    ASSERT_TRUE(Main.isVisible());
    EXPECT_EQ(Main.TVDownload->currentItem(), Main.NodeDownloading);
    EXPECT_EQ(Main.Lists->currentWidget(), Main.Lists->LvDL);
    EXPECT_EQ(Main.NodeCompleted->text(0), "Completed (1)");

    Main.TVDownload->setCurrentItem(Main.NodeCompleted);
    // The completed page holds the table instead of being it, hence isAncestorOf.
    EXPECT_TRUE(Main.Lists->currentWidget()->isAncestorOf(Main.Lists->LvCompleted));
    Main.TVDownload->setCurrentItem(Main.TVDownload->topLevelItem(0)); // the root: no change
    EXPECT_TRUE(Main.Lists->currentWidget()->isAncestorOf(Main.Lists->LvCompleted));

    // Hidden, then a record more on disk: showing again reloads and comes back to "Downloading".
    Main.hide();
    // A second record added while the window is hidden must show when it is opened again from the
    // tray.
    AddCompleted(QStringLiteral("song.mp3"));
    Trigger("TrayItemDownloadManager");
    EXPECT_EQ(Main.NodeCompleted->text(0), "Completed (2)");
    EXPECT_EQ(Main.Lists->currentWidget(), Main.Lists->LvDL);
}

TEST_F(Windows, the_close_box_hides_the_window_and_detection_goes_on) {
    Program.Start();
    ASSERT_TRUE(ServeUntil([&] { return Program.App->Control->DetectionActive(); }));
    TFrmMain& Main = *Program.FrmMain;
    Main.ShowDLManager();
    // close() returns false because the close is refused; the window is hidden or minimised
    // instead.
    EXPECT_FALSE(Main.close()) << "the close is refused";
    // With a tray the window can hide; without one it is minimised, so it can still be reached.
    if (TTrayIcon::Available())
        EXPECT_FALSE(Main.isVisible());
    else
        EXPECT_TRUE(Main.isMinimized()) << "without a tray it stays on the taskbar";
    EXPECT_TRUE(Program.App->Control->DetectionActive());
    // The capture stays open, so hiding did not pause detection.
    EXPECT_TRUE(Program.App->Control->CaptureOpen());
}

TEST_F(Windows, the_completed_list_commands_act_on_the_selected_line_only) {
    TOpened Opened;
    TFrmMain& Main = *Program.FrmMain;
    AddCompleted(QStringLiteral("clip.mp4"));
    AddCompleted(QStringLiteral("song.mp3"));
    Main.ShowDLManager();
    // With no line selected, the three commands do nothing: no URL is opened and both records
    // stay.
    for (const char* Name : {"BtnOpenFile", "BtnOpenFolder", "BtnRemoveCompleted"})
        Trigger(Name); // nothing selected: nothing happens
    EXPECT_TRUE(Opened.Urls.isEmpty());
    EXPECT_EQ(Program.App->Manager->Completed.Lines().size(), 2);

    QTableView& List = *Main.Lists->LvCompleted;
    // Row 1 is song.mp3, the second record added; Open file and Open folder each open one URL, the
    // folder's with a trailing slash.
    List.selectRow(1);
    Trigger("BtnOpenFile");
    Trigger("BtnOpenFolder");
    EXPECT_EQ(Opened.Urls, (QStringList{QUrl::fromLocalFile(Temp.Path("dl/song.mp3")).toString(),
                                        QUrl::fromLocalFile(Temp.Path("dl/")).toString()}));
    Trigger("BtnRemoveCompleted");
    // Removing the completed line also deletes its file, and the count drops to 1, leaving
    // clip.mp4.
    EXPECT_FALSE(QFile::exists(Temp.Path("dl/song.mp3")));
    EXPECT_EQ(Main.NodeCompleted->text(0), "Completed (1)");
    EXPECT_EQ(List.model()->index(0, 0).data().toString(), "clip.mp4");
}

// The everyday commands of the completed list, from the keyboard as much as the mouse, and how
// the list was left (order, widths, filter) found again by the next run's lists.
TEST_F(Windows, the_completed_list_sorts_filters_and_takes_its_commands_from_the_keyboard) {
    TOpened Opened;
    TFrmMain& Main = *Program.FrmMain;
    for (const char* Name : {"b-clip.mp4", "a-song.mp3", "c-talk.mp3"})
        AddCompleted(QString::fromLatin1(Name));
    Main.ShowDLManager();
    Main.TVDownload->setCurrentItem(Main.NodeCompleted);
    QTableView& List = *Main.Lists->LvCompleted;
    const auto Names = [&] {
        QStringList Shown;
        for (int Row = 0; Row < List.model()->rowCount(); ++Row)
            Shown << List.model()->index(Row, 0).data().toString();
        return Shown.join(u',');
    };
    EXPECT_EQ(Names(), "b-clip.mp4,a-song.mp3,c-talk.mp3") << "unsorted: as the records come";
    // Descending by column 0 turns b, a, c into c, b, a.
    List.horizontalHeader()->setSortIndicator(0, Qt::DescendingOrder);
    EXPECT_EQ(Names(), "c-talk.mp3,b-clip.mp4,a-song.mp3");
    List.setColumnWidth(1, 77);
    // The width of column 1 and this filter are set here to be found again by the next run's lists
    // at the end.
    Main.Lists->EdFilter->setText(QStringLiteral("MP3"));
    EXPECT_EQ(Names(), "c-talk.mp3,a-song.mp3") << "any column, any case";

    const auto Press = [&](int Key, Qt::KeyboardModifiers With = Qt::NoModifier) {
        QKeyEvent Event(QEvent::KeyPress, Key, With);
        QCoreApplication::sendEvent(&List, &Event);
    };
    // The selected line is the sorted and filtered one: each command reaches its own file.
    List.selectRow(1);
    // After sorting and filtering, row 1 is a-song.mp3, so Return must open that file and not the
    // second record added.
    Press(Qt::Key_Return);
    EXPECT_EQ(Opened.Urls, QStringList{QUrl::fromLocalFile(Temp.Path("dl/a-song.mp3")).toString()});
    bool MenuShown = false;
    // The zero-delay timer runs at the next turn of the event loop while the menu is up; it notes
    // whether the menu shows and closes it, so the test can go on.
    QTimer::singleShot(0, [&] {
        MenuShown = Main.Lists->PMCompleted->isVisible();
        Main.Lists->PMCompleted->close();
    });
    Press(Qt::Key_F10, Qt::ShiftModifier);
    ServeUntil([&] { return MenuShown; }, 2000);
    EXPECT_TRUE(MenuShown) << "Shift+F10 opens the line's menu";
    // Remove from list acts on a-song.mp3, still selected, and keeps its file.
    Trigger("BtnRemoveFromList");
    EXPECT_TRUE(QFile::exists(Temp.Path("dl/a-song.mp3"))) << "the file stays";
    EXPECT_EQ(Names(), "c-talk.mp3");
    // Row 0 is now c-talk.mp3, the only line left under the filter.
    List.selectRow(0);
    // The first Delete is refused at the question and the second accepted, so two questions are
    // recorded.
    Boxes.AnswerOk = false;
    Press(Qt::Key_Delete);
    EXPECT_TRUE(QFile::exists(Temp.Path("dl/c-talk.mp3"))) << "Delete asks first";
    Boxes.AnswerOk = true;
    Press(Qt::Key_Delete);
    EXPECT_FALSE(QFile::exists(Temp.Path("dl/c-talk.mp3")));
    EXPECT_EQ(Boxes.Texts.size(), 2);
    EXPECT_TRUE(Boxes.Texts.value(0).startsWith("Delete the file"))
        << Boxes.Texts.join('|').toStdString();
    // Of the three records only b-clip.mp4 is left.
    EXPECT_EQ(Main.NodeCompleted->text(0), "Completed (1)");

    // The next run's lists, from the same settings.
    Main.Lists->EdFilter->setText(QStringLiteral("clip"));
    // The test waits until the settings hold the new filter before building the next lists from
    // them.
    ASSERT_TRUE(ServeUntil([&] { return Program.App->Settings->ViewState("EdFilter") == "clip"; }));
    // A second TDownloadLists over the same manager and settings stands for the next run.
    TDownloadLists Next(*Program.App->Manager, *Program.App->Settings, Program.UI);
    EXPECT_EQ(Next.EdFilter->text(), "clip");
    EXPECT_EQ(Next.LvCompleted->columnWidth(1), 77);
    EXPECT_EQ(Next.LvCompleted->horizontalHeader()->sortIndicatorSection(), 0);
    EXPECT_EQ(Next.LvCompleted->horizontalHeader()->sortIndicatorOrder(), Qt::DescendingOrder);
}

// A URL pasted into the list or dropped on the window is downloaded like one the detection saw;
// what is no http or https URL is refused by the dialog, which stays open and says why.
TEST_F(Windows, urls_pasted_or_dropped_are_downloaded_and_a_bad_one_is_refused_with_its_reason) {
    QTemporaryDir Root;
    for (const char* Name : {"pasted.mp4", "dropped.mp4"})
        ASSERT_TRUE(WriteRandomFile(Root.filePath(QString::fromLatin1(Name)), 300000));
    QFile::setPermissions(Root.path(), QFile::Permissions(0x7755));
    TLocalNginx Nginx(Root.path());
    if (!Nginx.Running())
        GTEST_SKIP() << "needs nginx";
    TFrmMain& Main = *Program.FrmMain;
    Main.ShowDLManager();
    // The spaces around the URL and the newline must be ignored: the URL is taken trimmed.
    QGuiApplication::clipboard()->setText("  " + Nginx.Url("/pasted.mp4") + "\n");
    QKeyEvent Paste(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
    QCoreApplication::sendEvent(Main.Lists->LvDL, &Paste);
    QMimeData Links;
    // The file URL among the dropped ones is not downloaded; AddDropped still reports true for the
    // http one.
    Links.setUrls({QUrl(Nginx.Url("/dropped.mp4")), QUrl("file:///etc/passwd")});
    EXPECT_TRUE(Main.AddDropped(&Links));
    TDownloadManager& Manager = *Program.App->Manager;
    // Both downloads must finish within 20000; the log is printed if they do not.
    ASSERT_TRUE(ServeUntil([&] { return Manager.Completed.Lines().size() == 2; }, 20000))
        << Log().join('\n').toStdString();
    // Equal SHA-256 hashes show that each file arrived whole.
    for (const char* Name : {"pasted.mp4", "dropped.mp4"})
        EXPECT_EQ(Sha256OfFile(Temp.Path("dl/") + Name),
                  Sha256OfFile(Root.filePath(QString::fromLatin1(Name))))
            << Name;

    Trigger("ItemAddUrl");
    auto* Dialog = Main.findChild<TAddUrlDialog*>();
    ASSERT_TRUE(Dialog);
    EXPECT_EQ(Dialog->EdUrl->text(), Nginx.Url("/pasted.mp4")) << "the clipboard's URL";
    Dialog->EdUrl->setText(QStringLiteral("file:///etc/passwd"));
    // accept() with a file URL must not close the dialog; the refusal label gives the reason.
    Dialog->accept();
    EXPECT_TRUE(Dialog->isVisible());
    EXPECT_EQ(Dialog->Refusal->text(), "\"file:///etc/passwd\" is not an http or https URL");
    Dialog->reject();
    // Nothing was queued from the refused URL.
    EXPECT_EQ(Manager.Downloads.rowCount(), 0);
}

TEST_F(Windows, the_downloads_list_commands_pause_resume_and_cancel_the_selected_job) {
    QTemporaryDir Root;
    // 40 MiB, large enough that the download is still running when the commands arrive.
    if (!WriteRandomFile(Root.filePath(QStringLiteral("big.bin")), 40 * 1024 * 1024))
        GTEST_SKIP() << "cannot write the served file";
    QFile::setPermissions(Root.path(), QFile::Permissions(0x7755));
    TLocalNginx Nginx(Root.path());
    if (!Nginx.Running())
        GTEST_SKIP() << "needs nginx";
    TFrmMain& Main = *Program.FrmMain;
    TDownloadManager& Manager = *Program.App->Manager;
    // No line in the list: the three commands must log nothing.
    for (const char* Name : {"BtnPause", "BtnResume", "BtnCancel"})
        Trigger(Name); // no line: nothing happens
    EXPECT_TRUE(Log().isEmpty());

    TMedia Media;
    Media.Url = Nginx.Url(QStringLiteral("/slow/big.bin"));
    Media.FileName = QStringLiteral("big");
    Media.Ext = QStringLiteral("bin");
    Media.DestFile = Temp.Path("dl/big.bin");
    Manager.AddDownload(Media);
    EXPECT_TRUE(Main.isVisible()) << "a new download brings the manager up";
    const auto Status = [&] {
        return Manager.Downloads.index(0, TDownloadListModel::colStatus).data().toString();
    };
    // Waiting for progress above 0 makes sure the job is transferring before it is paused.
    ASSERT_TRUE(ServeUntil([&] {
        return Manager.Downloads.index(0, TDownloadListModel::colProgress)
                   .data(TDownloadListModel::ProgressRole)
                   .toInt() > 0;
    }));
    Main.Lists->LvDL->selectRow(0);
    Trigger("BtnPause");
    EXPECT_EQ(Status(), "Paused");
    // Resume is sent only after the engine itself reports Paused, not just the list's text.
    ASSERT_TRUE(ServeUntil([&] {
        return Manager.JobAt(0)->Downloader->State() == TEngineState::Paused;
    })) << "the pause has settled";
    Trigger("BtnResume");
    EXPECT_EQ(Status(), "Downloading");
    Trigger("BtnCancel");
    // Cancel removes both the line and the partly written file.
    EXPECT_EQ(Manager.Downloads.rowCount(), 0);
    EXPECT_FALSE(QFile::exists(Temp.Path("dl/big.bin")));
    ServeFor(200);
}

TEST_F(Windows, a_request_to_quit_ends_the_program_at_once_with_the_settings_saved) {
    Program.FrmMain->ShowDLManager();
    Trigger("BtnNotifAll"); // in memory until the program ends
    // The Quit event is posted once exec is running; the 10-second timer exits with 1, so a
    // program that does not quit fails instead of hanging.
    QTimer::singleShot(0, [] { QCoreApplication::postEvent(qApp, new QEvent(QEvent::Quit)); });
    QTimer::singleShot(10000, [] { QCoreApplication::exit(1); });
    EXPECT_EQ(QCoreApplication::exec(), 0);
    EXPECT_TRUE(Program.FrmMain->isVisible()) << "no window was asked to close";
    // Mode 1 read back from storage shows the settings were written on the way out.
    EXPECT_EQ(TSettings([](const QString&) {}, Temp.Places()).NotificationType, 1);
}

TEST_F(Windows, the_help_and_exit_items_of_both_menus_act_alike) {
    TOpened Opened;
    int Checks = 0;
    // Check for update is replaced by a counter, so the test only counts the calls.
    Program.App->OnMenuCheckForUpdate = [&] { ++Checks; };
    // Two update items and two web-site items; each item must act once, so 2 checks and 2 equal
    // URLs.
    for (const char* Name :
         {"SpTBXItem1", "ItemHelpCheckUpdate", "SpTBXItem5", "ItemHelpVisitWebSite"})
        Trigger(Name);
    EXPECT_EQ(Checks, 2);
    EXPECT_EQ(Opened.Urls, QStringList(2, Program.App->MakerPage(QStringLiteral("/?f=app"))));

    for (const char* Name : {"BtnExit", "TrayItemExit"}) {
        // Detection is reopened before each exit item, so each one is seen closing the capture.
        Program.App->Control->ConnectSniffer(true);
        ASSERT_TRUE(Program.App->Control->CaptureOpen());
        Trigger(Name);
        EXPECT_FALSE(Program.App->Control->CaptureOpen()) << Name << ": the capture is closed";
    }
}
} // namespace
