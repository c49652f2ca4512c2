#include "gui/save_to_dialog.h"

#include "app/application.h"
#include "app/save_to.h"
#include "gui/alert_popup.h"
#include "gui/image_lists.h"

#include <QCoreApplication>
#include <QFileDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>

namespace {
constexpr QSize ClientSize(426, 151);
constexpr int BrowseWidth = 24;
} // namespace

TFSaveTo::TFSaveTo(TApplication& App, TAlertMsgF& Popup)
    : QDialog(&Popup, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      App(App), Popup(Popup) {
    setObjectName(QStringLiteral("FSaveTo"));
    setWindowTitle(QStringLiteral("New Download"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(ClientSize);
    QFont Small = font(); // the places below were laid out for an 8-point face
    Small.setPointSize(8);
    setFont(Small);

    BtnOk = new QPushButton(QStringLiteral("Download now"), this);
    BtnOk->setObjectName(QStringLiteral("BtnOk"));
    BtnOk->setGeometry(240, 117, 95, 25);
    QFont Bold = BtnOk->font();
    Bold.setBold(true);
    BtnOk->setFont(Bold);
    BtnOk->setDefault(true);
    BtnCancel = new QPushButton(QStringLiteral("Cancel"), this);
    BtnCancel->setObjectName(QStringLiteral("BtnCancel"));
    BtnCancel->setGeometry(341, 117, 75, 25);
    connect(BtnOk, &QPushButton::clicked, this, &TFSaveTo::BtnOkClick);
    connect(BtnCancel, &QPushButton::clicked, this, &TFSaveTo::BtnCancelClick);

    EdUrl = NewField("EdUrl", "Label3", QStringLiteral("URL:"), {8, 14}, {65, 8, 353, 21});
    EdFileName =
        NewField("EdFileName", "Label2", QStringLiteral("File name:"), {8, 48}, {63, 45, 353, 21});
    EdSaveTo = NewField("EdSaveTo", "Label1", QStringLiteral("Save to:"), {8, 85},
                        {63, 82, 353 - BrowseWidth - 2, 21});
    // The folder field's own button: the system's folder picker.
    BtnBrowse = new QToolButton(this);
    BtnBrowse->setObjectName(QStringLiteral("BtnBrowse"));
    BtnBrowse->setIcon(DownloadImage(12));
    BtnBrowse->setToolTip(QStringLiteral("Choose the folder"));
    BtnBrowse->setAccessibleName(QStringLiteral("Choose the folder"));
    BtnBrowse->setGeometry(63 + 353 - BrowseWidth, 82, BrowseWidth, 21);
    connect(BtnBrowse, &QToolButton::clicked, this, &TFSaveTo::BtnBrowseClick);

    setTabOrder(BtnOk, BtnCancel);
    setTabOrder(BtnCancel, EdUrl);
    setTabOrder(EdUrl, EdFileName);
    setTabOrder(EdFileName, EdSaveTo);
    setTabOrder(EdSaveTo, BtnBrowse);
    if (const QScreen* Screen = QGuiApplication::primaryScreen())
        move(Screen->availableGeometry().center() - rect().center());
}

QLineEdit* TFSaveTo::NewField(const char* Name, const char* LabelName, const QString& Label,
                              QPoint LabelAt, QRect Where) {
    auto* Field = new QLineEdit(this);
    Field->setObjectName(QString::fromLatin1(Name));
    Field->setGeometry(Where);
    auto* Caption = new QLabel(Label, this);
    Caption->setObjectName(QString::fromLatin1(LabelName));
    Caption->move(LabelAt);
    Caption->adjustSize();
    Caption->setBuddy(Field);
    Field->setAccessibleName(QString(Label).remove(u':'));
    return Field;
}

void TFSaveTo::SetMedia(const TMedia& NewMedia) {
    Media = NewMedia;
    EdUrl->setText(Media.Url);
    EdSaveTo->setText(App.Settings->DestFolder);
    EdFileName->setText(Media.FileName);
}

void TFSaveTo::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    EdFileName->setFocus();
}

void TFSaveTo::BtnOkClick() {
    hide();
    Popup.DisplayDown(); // whatever media it shows by now
    QCoreApplication::processEvents();
    Media = ChosenDownload(Media, EdSaveTo->text(), EdFileName->text());
    App.Manager->AddDownload(Media);
    App.Settings->DestFolder = EdSaveTo->text();
    App.SaveSettings(); // proposed by the next dialog, and kept
    close();
}

void TFSaveTo::BtnCancelClick() {
    close();
}

void TFSaveTo::BtnBrowseClick() {
    const QString Folder = QFileDialog::getExistingDirectory(
        this, QStringLiteral("Save to"), EdSaveTo->text(), QFileDialog::ShowDirsOnly);
    if (!Folder.isEmpty())
        EdSaveTo->setText(QDir::toNativeSeparators(Folder));
}
