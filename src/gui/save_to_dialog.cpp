/*
 * A fixed-size dialog with absolutely placed fields for the URL, the file name, the destination
 * folder and, only for a stream, a quality choice. SetMedia fills the fields from a TMedia and the
 * settings. It grows the dialog by one row when QualityChoices returns any entries. "Download now"
 * hides the dialog, updates the popup and hands the edited values to App.DownloadAsChosen before
 * closing.
 */
#include "gui/save_to_dialog.h"

#include "app/application.h"
#include "app/save_to.h"
#include "gui/alert_popup.h"
#include "gui/folder_edit.h"
#include "gui/window_placement.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QToolButton>

namespace {
// The size without the quality row. The buttons at y 117 sit on its bottom row, and the 37 pixels
// of QualityRow match the step between the field rows at y 45, 82 and 119.
constexpr QSize ClientSize(426, 151);
// A stream's dialog has one more row, for its quality.
constexpr int QualityRow = 37;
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

    EdUrl = new QLineEdit(this);
    EdUrl->setObjectName(QStringLiteral("EdUrl"));
    EdUrl->setGeometry(65, 8, 353, 21);
    AddLabel("Label3", QStringLiteral("URL:"), {8, 14}, EdUrl);
    EdFileName = new QLineEdit(this);
    EdFileName->setObjectName(QStringLiteral("EdFileName"));
    EdFileName->setGeometry(63, 45, 353, 21);
    AddLabel("Label2", QStringLiteral("File name:"), {8, 48}, EdFileName);
    EdSaveTo = new TFolderEdit(QStringLiteral("EdSaveTo"), this);
    EdSaveTo->setGeometry(63, 82, 353, 21);
    AddLabel("Label1", QStringLiteral("Save to:"), {8, 85}, EdSaveTo->Edit);
    CbQuality = new QComboBox(this);
    CbQuality->setObjectName(QStringLiteral("CbQuality"));
    CbQuality->setGeometry(63, 119, 353, 21);
    QualityLabel = AddLabel("Label4", QStringLiteral("Quality:"), {8, 122}, CbQuality);
    // The quality row takes the buttons' place at y 119, so it stays hidden until SetMedia shows
    // it and moves the buttons down.
    CbQuality->hide();
    QualityLabel->hide();

    // Tab order starts at the buttons and then runs down the fields.
    setTabOrder(BtnOk, BtnCancel);
    setTabOrder(BtnCancel, EdUrl);
    setTabOrder(EdUrl, EdFileName);
    setTabOrder(EdFileName, EdSaveTo->Edit);
    setTabOrder(EdSaveTo->Edit, EdSaveTo->Browse);
    setTabOrder(EdSaveTo->Browse, CbQuality);
    CentreOnScreen(this);
}

// The buddy gives the label's mnemonic a target. The field's accessible name is the caption
// without its colon, so "File name:" gives "File name".
QLabel* TFSaveTo::AddLabel(const char* Name, const QString& Label, QPoint At, QWidget* Field) {
    auto* Caption = new QLabel(Label, this);
    Caption->setObjectName(QString::fromLatin1(Name));
    Caption->move(At);
    Caption->adjustSize();
    Caption->setBuddy(Field);
    Field->setAccessibleName(QString(Label).remove(u':'));
    return Caption;
}

void TFSaveTo::SetMedia(const TMedia& NewMedia) {
    Media = NewMedia;
    EdUrl->setText(Media.Url);
    // The folder comes from the settings each time, not from the media.
    EdSaveTo->setText(App.Settings->DestFolder);
    EdFileName->setText(Media.FileName);
    const QStringList Qualities = QualityChoices(Media);
    CbQuality->clear();
    CbQuality->addItems(Qualities);
    // Example: a stream with qualities gives Extra 37, buttons at y 154 and a height of 151 + 37 =
    // 188; an empty list hides the row and restores the base size.
    const bool Stream = !Qualities.isEmpty();
    CbQuality->setVisible(Stream);
    QualityLabel->setVisible(Stream);
    const int Extra = Stream ? QualityRow : 0;
    BtnOk->move(240, 117 + Extra);
    BtnCancel->move(341, 117 + Extra);
    setFixedSize(ClientSize + QSize(0, Extra));
}

void TFSaveTo::showEvent(QShowEvent* Event) {
    QDialog::showEvent(Event);
    EdFileName->setFocus();
}

void TFSaveTo::BtnOkClick() {
    // Hiding first and processing events lets the dialog disappear and the popup repaint before
    // DownloadAsChosen runs.
    hide();
    Popup.DisplayDown(); // whatever media it shows by now
    QCoreApplication::processEvents();
    // An empty combo's current index is -1, so a media that is not a stream passes -1 as its
    // quality.
    App.DownloadAsChosen(Media, EdSaveTo->text(), EdFileName->text(), CbQuality->currentIndex());
    // Closing the dialog deletes it, because of WA_DeleteOnClose.
    close();
}

void TFSaveTo::BtnCancelClick() {
    close();
}
