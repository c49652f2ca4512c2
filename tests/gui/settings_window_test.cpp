// The settings window on Qt's offscreen platform: every page filled from the settings and taken
// back by "Save", Cancel, a number that is none, the log page; and, as root, a new adapter saved
// while two links exist.
#include "app/settings_form.h"
#include "gui/folder_edit.h"
#include "gui/log_view.h"
#include "gui/settings_window.h"
#include "support/engine_run.h"
#include "support/netns_lab.h"
#include "support/tray_program_rig.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSpinBox>
#include <QTabWidget>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {
class SettingsWindow : public testing::Test, public TTrayProgramRig {
protected:
    TFSettings& Window() const { return *Program.FSettings; }
    TSettings& Settings() const { return *Program.App->Settings; }
    // A fresh TSettings over the test's temporary places, with a callback that ignores its text,
    // reads back what is stored instead of the live object.
    TSettings Stored() const {
        return TSettings([](const QString&) {}, Temp.Places());
    }
    // A SHA-256 of formats.ini, or an empty array when it cannot be opened, so two calls compare
    // the file's contents without keeping them.
    QByteArray FormatsBytes() const {
        QFile File(Program.App->FormatsFile);
        return File.open(QIODevice::ReadOnly)
                   ? QCryptographicHash::hash(File.readAll(), QCryptographicHash::Sha256)
                   : QByteArray();
    }
};

TEST_F(SettingsWindow, every_page_shows_the_settings_and_save_takes_them_back) {
    Settings().AdapterIndex = -1; // none stored: the first adapter is proposed
    // A proxy type the window does not know, to see which radio button it is shown with.
    Settings().Proxy.ProxyType = QStringLiteral("PROXY_WHATEVER");
    Settings().Proxy.ProxyHost = QStringLiteral("proxy.example");
    Settings().MinFileSize = 321;
    Settings().Startup = false;
    Window().ShowTab(spNetwork);
    ASSERT_GT(Window().cbxAdapter->count(), 0);
    EXPECT_EQ(Window().cbxAdapter->currentIndex(), 0);
    EXPECT_GE(Window().cbxAdapter->findText(QStringLiteral("lo (127.0.0.1"), Qt::MatchStartsWith),
              0)
        << "a device without a description shows its name and addresses";
    EXPECT_TRUE(Window().ProxyNoneRadioButton->isChecked()) << "an unknown proxy type shows None";
    EXPECT_EQ(Window().ProxyHostEdit->text(), "proxy.example");
    EXPECT_EQ(Window().EdMinFileSize->value(), 321);
    EXPECT_EQ(Window().EdSnapLen->text(), "65536");
    EXPECT_EQ(Window().EdTimeOut->text(), "1000");
    EXPECT_TRUE(Window().CBThreadSafe->isChecked());
    EXPECT_EQ(Window().EdDefaultDLFolder->text(), Temp.Path("dl"));
    // The formats as formats.ini has them, each with its description and extension below.
    QTreeWidgetItem* Mp3 = Window().TVFormats->topLevelItem(8);
    // The ninth row of formats.ini is audio/mpeg; its second child is the extension row, the first
    // being its description.
    ASSERT_TRUE(Mp3);
    EXPECT_EQ(Mp3->text(0), "audio/mpeg");
    EXPECT_EQ(Mp3->checkState(0), Qt::Checked);
    ASSERT_EQ(Mp3->childCount(), 2);
    EXPECT_EQ(Mp3->child(1)->text(0), "*.mp3");
    EXPECT_EQ(Window().TVIgnoredExt->topLevelItem(0)->text(0), ".EXE");
    // The ignored extensions are shown but cannot be edited.
    EXPECT_FALSE(Window().TVIgnoredExt->isEnabled());

    // Changes on every page, a format unticked, then Save.
    const QByteArray Formats = FormatsBytes();
    // Both the detection's content types and the formats file are taken before the changes, to
    // show that unticking audio/mpeg touches neither.
    const QStringList Types = Settings().ContentTypes;
    Window().Check_Startup->setChecked(true);
    Window().EdDefaultDLFolder->setText(Temp.Path("elsewhere"));
    Window().EdSnapLen->setText(QStringLiteral("1500"));
    Window().EdTimeOut->setText(QStringLiteral("250"));
    Window().CBThreadSafe->setChecked(false);
    // Zero is a real minimum, not an empty field: it is stored as 0.
    Window().EdMinFileSize->setValue(0);
    Window().ProxySocksRadioButton->setChecked(true);
    // A port with a space in it, which is stored just as typed.
    Window().ProxyPortEdit->setText(QStringLiteral("10 80"));
    Mp3->setCheckState(0, Qt::Unchecked);
    Window().BtnSaveClick();
    EXPECT_FALSE(Window().isVisible());
    const TSettings Saved = Stored();
    EXPECT_EQ(Saved.AdapterIndex, 0) << "the proposed first adapter is stored";
    EXPECT_TRUE(Saved.Startup);
    EXPECT_EQ(Saved.DestFolder, Temp.Path("elsewhere"));
    EXPECT_EQ(Saved.PcapSnapLen, 1500);
    EXPECT_EQ(Saved.PcapTimeOut, 250);
    EXPECT_FALSE(Saved.PcapThreadSafe);
    EXPECT_EQ(Saved.MinFileSize, 0);
    EXPECT_EQ(Saved.Proxy.ProxyType, "PROXY_SOCKS");
    EXPECT_EQ(Saved.Proxy.ProxyPort, "10 80") << "the port is not checked";
    // Ticking Startup and saving writes the autostart entry into the temporary places.
    EXPECT_TRUE(QFile::exists(Temp.AutostartEntry()));
    EXPECT_EQ(Settings().ContentTypes, Types) << "a tick changes nothing in the detection";
    EXPECT_EQ(FormatsBytes(), Formats) << "nor in formats.ini";
    EXPECT_TRUE(Program.App->Control->DetectionActive()) << "detection runs again after Save";

    // After PROXY_SOCKS was saved, an unknown type is set again in memory; the window shows None
    // for it, so Save stores PROXY_NONE.
    Settings().Proxy.ProxyType = QStringLiteral("PROXY_WHATEVER");
    Window().ShowTab(spProxy);
    Window().BtnSaveClick();
    EXPECT_EQ(Stored().Proxy.ProxyType, "PROXY_NONE");
}

TEST_F(SettingsWindow, cancel_and_a_number_that_is_none_change_nothing) {
    // Detection runs before the window opens, so its pause while the window is shown and its
    // restart after Cancel can both be seen.
    Program.App->Control->ConnectSniffer(true);
    Window().ShowTab(spGeneral);
    EXPECT_FALSE(Program.App->Control->DetectionActive()) << "stopped while the window is shown";
    Window().Check_Startup->setChecked(!Settings().Startup);
    Window().EdTimeOut->setText(QStringLiteral("77"));
    Window().BtnCancelClick();
    EXPECT_FALSE(Window().isVisible());
    // 1000 is the timeout from before: the 77 typed was dropped.
    EXPECT_EQ(Settings().PcapTimeOut, 1000);
    EXPECT_FALSE(QFile::exists(Temp.StoreFile())) << "nothing was written";
    EXPECT_TRUE(Program.App->Control->DetectionActive()) << "running again after Cancel";

    // A snap length that is no number stops Save before anything is taken over.
    Window().ShowTab(spNetwork);
    Window().EdMinFileSize->setValue(5);
    // An empty snap length fails the integer check; the minimum size and timeout set on the same
    // page are checked to be untouched.
    Window().EdSnapLen->setText(QString());
    Window().EdTimeOut->setText(QStringLiteral("99"));
    Window().BtnSaveClick();
    EXPECT_EQ(Boxes.Texts, QStringList{"'' is not a valid integer value"});
    EXPECT_TRUE(Window().isVisible());
    EXPECT_FALSE(Program.App->Control->DetectionActive());
    // 400 is the rig's minimum size, so the 5 typed was not taken over.
    EXPECT_EQ(Settings().MinFileSize, 400) << "not even the fields before it";
    EXPECT_EQ(Settings().PcapTimeOut, 1000);
    EXPECT_FALSE(QFile::exists(Temp.StoreFile()));
    // Closing the window after the refused Save restarts detection just as Cancel does.
    Window().close();
    EXPECT_TRUE(Program.App->Control->DetectionActive());
}

TEST_F(SettingsWindow, the_log_page_follows_the_log_with_a_dot_per_kind) {
    Window().ShowTab(spLog);
    TLogView& View = *Window().TVLog;
    // The log may already hold lines from the rig; only the three added after Before are checked.
    const int Before = View.model()->rowCount();
    Program.App->Log.AddLog(QStringLiteral("fine"), lkSuccess);
    Program.App->Log.AddLog(QStringLiteral("wrong"), lkError);
    Program.App->Log.AddLog(QStringLiteral("note"), lkInfo);
    ASSERT_EQ(View.model()->rowCount(), Before + 3);
    QList<QRgb> Dots;
    for (int Row = Before; Row < Before + 3; ++Row) {
        const QIcon Icon = View.model()->index(Row, 0).data(Qt::DecorationRole).value<QIcon>();
        // The centre pixel of each 16×16 icon stands for the colour of its dot.
        Dots << Icon.pixmap(16, 16).toImage().pixel(8, 8);
    }
    // Green must beat red by more than 40 for 'g', red beat green by more than 40 for 'r', and
    // anything else is 'n'; success, error and info must give g, r and n.
    const auto Dominant = [](QRgb C) {
        return qGreen(C) > qRed(C) + 40 ? 'g' : qRed(C) > qGreen(C) + 40 ? 'r' : 'n';
    };
    EXPECT_EQ(std::string({Dominant(Dots[0]), Dominant(Dots[1]), Dominant(Dots[2])}), "grn");
    // Two digits each for hours, minutes and seconds, then two spaces and the text of the line.
    EXPECT_TRUE(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d  note$")
                    .match(View.model()->index(Before + 2, 0).data().toString())
                    .hasMatch())
        << "each line with its time";
}

TEST_F(SettingsWindow, auto_detection_selects_the_adapter_or_says_it_found_none) {
    Program.App->Detector->SetOwnIP(QStringLiteral("198.51.100.2"));
    Window().ShowTab(spNetwork);
    const int Last = Window().cbxAdapter->count() - 1;
    ASSERT_GE(Last, 0);
    const QString Name = Program.App->Control->AdapterNames()[Last];
    Program.App->Control->AdapterTable = [Name] {
        return QList<TAdapterInfo>{{Name, QStringLiteral("198.51.100.2")}};
    };
    Window().BtnTryDetectAdapaterClick();
    EXPECT_EQ(Window().cbxAdapter->currentIndex(), Last);
    EXPECT_EQ(Settings().AdapterIndex, Last);
    // An empty table gives no match, which must bring the second message.
    Program.App->Control->AdapterTable = [] { return QList<TAdapterInfo>{}; };
    Window().BtnTryDetectAdapaterClick();
    EXPECT_EQ(
        Boxes.Texts,
        (QStringList{"Your network adapter connected to Internet has been successfully detected!",
                     "Unable to auto-detect your network adpater, please select it manually"}));
}

// Two links in a namespace of the test's own: saving the second one restarts detection on it.
TEST_F(SettingsWindow, saving_a_new_adapter_restarts_detection_on_it) {
    // Unavailable gives the reason the network namespaces cannot be made, or an empty string when
    // they can.
    if (const QString Why = TNetnsLab::Unavailable(); !Why.isEmpty())
        GTEST_SKIP() << Why.toStdString();
    TNetnsLab Lab;
    const QString Far = Lab.AddNamespace(QStringLiteral("f"));
    const QString Here = Lab.AddNamespace(QStringLiteral("h"));
    const QStringList One = Lab.Link(Far, "198.51.100.1/24", Here, "198.51.100.2/24");
    // Only the first link is renamed, to fa and ha; the second keeps its generated names, Two[0]
    // and Two[1].
    Lab.Run(Far, {"ip", "link", "set", One[0], "name", "fa"});
    Lab.Run(Here, {"ip", "link", "set", One[1], "name", "ha"});
    const QStringList Two = Lab.Link(Far, "203.0.113.1/24", Here, "203.0.113.2/24");
    // The process enters the 'h' namespace before the rig is built inside it.
    TEnterNetns In(Here);
    ASSERT_TRUE(In.Entered());
    TTrayProgramRig Inside; // its capture component lists this namespace's devices
    TApplication& App = *Inside.Program.App;
    App.Control->ReadFromFile({});
    const QStringList Names = App.Control->AdapterNames();
    ASSERT_TRUE(Names.contains("ha") && Names.contains(Two[1])) << Names.join(' ').toStdString();
    // Detection starts on ha, so choosing Two[1] in the window is a real change of adapter.
    App.Settings->AdapterIndex = int(Names.indexOf("ha"));
    App.Control->ConnectSniffer(true);
    ASSERT_EQ(App.Control->AdapterName(), "ha");

    TFSettings& Dialog = *Inside.Program.FSettings;
    Dialog.ShowTab(spNetwork);
    Dialog.cbxAdapter->setCurrentIndex(int(Names.indexOf(Two[1])));
    Dialog.BtnSaveClick();
    EXPECT_TRUE(App.Control->DetectionActive());
    EXPECT_EQ(App.Control->AdapterName(), Two[1]);
    const QStringList Log = Inside.Log();
    // From the last disconnect on, the log must read exactly three lines, joined with '|': the
    // disconnect, the adapter detected as Two[1], and connected.
    EXPECT_EQ(
        Log.mid(Log.lastIndexOf("Status: De-connected")).join(u'|').toStdString(),
        ("Status: De-connected|Adaptater detected with success: " + Two[1] + "|Status: connected")
            .toStdString());
}
} // namespace
