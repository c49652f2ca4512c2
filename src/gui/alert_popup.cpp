/*
 * The popup for a detected media, built by hand at fixed pixel positions: a grey strip with info
 * and close buttons over a panel with a preview player and a Download button. It waits one pixel
 * wide just beyond the primary screen's right edge. DisplayUp widens it leftward in SlideStep
 * steps up to FullWidth, and DisplayDown narrows it back and hides it. Both run events between
 * steps, and the shared Slide counter lets a newer slide stop an older one. ShowMedia slides the
 * old media out before the new one slides in.
 */
#include "gui/alert_popup.h"

#include "app/application.h"
#include "app/popup_texts.h"
#include "gui/balloon_hint.h"
#include "gui/image_lists.h"
#include "gui/preview_player.h"
#include "gui/save_to_dialog.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QToolButton>

namespace {
// The positions of all the buttons and the preview below lie within this 237 by 117 area.
constexpr QSize ClientSize(237, 117);
constexpr int PanelTopHeight = 25;

// These buttons show no text, so the hint serves as both tooltip and accessible name.
QToolButton* NewIconButton(QWidget* Parent, const char* Name, const char* Image, QRect Where,
                           Qt::CursorShape Cursor, const QString& Hint) {
    auto* Button = new QToolButton(Parent);
    Button->setObjectName(QString::fromLatin1(Name));
    Button->setIcon(PopupImage(Image));
    Button->setIconSize(Where.size());
    Button->setGeometry(Where);
    Button->setAutoRaise(true);
    Button->setCursor(Cursor);
    Button->setToolTip(Hint);
    Button->setAccessibleName(Hint);
    Button->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 0; }"));
    return Button;
}
} // namespace

// The window manager is kept out: it would put a window that waits beyond the screen's edge
// somewhere of its own choosing, and the slides must be exactly where designed.
TAlertMsgF::TAlertMsgF(TApplication& App, QWidget* Parent)
    : QWidget(Parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                          Qt::WindowDoesNotAcceptFocus | Qt::X11BypassWindowManagerHint),
      App(App) {
    setObjectName(QStringLiteral("AlertMsgF"));
    setWindowTitle(QStringLiteral("Media detected"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAutoFillBackground(true);
    QPalette White = palette();
    White.setColor(QPalette::Window, Qt::white);
    setPalette(White);
    QFont Small = font();
    Small.setPointSize(8);
    setFont(Small);
    resize(ClientSize);
    BuildPanelTop();
    BuildPanelDown();
    JvBalloonHint1 = new TBalloonHint(this);
    FormCreate();
}

void TAlertMsgF::BuildPanelTop() {
    PanelTop = new QWidget(this);
    PanelTop->setObjectName(QStringLiteral("PanelTop"));
    PanelTop->setAutoFillBackground(true);
    QPalette Grey = PanelTop->palette();
    Grey.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
    Grey.setColor(QPalette::WindowText, Qt::white);
    PanelTop->setPalette(Grey);
    auto* Caption = new QLabel(QStringLiteral("Media detected"), PanelTop);
    Caption->setObjectName(QStringLiteral("LbMediaDetected"));
    QFont Bold = Caption->font();
    Bold.setBold(true);
    Caption->setFont(Bold);
    Caption->move(4, 6);
    Caption->adjustSize();
    BtnInfo = NewIconButton(PanelTop, "BtnInfo", "info", {193, 5, 16, 16}, Qt::WhatsThisCursor,
                            QStringLiteral("File information"));
    BtnClose = NewIconButton(PanelTop, "BtnClose", "close", {217, 5, 16, 16},
                             Qt::PointingHandCursor, QStringLiteral("Close"));
    connect(BtnInfo, &QToolButton::clicked, this, &TAlertMsgF::BtnInfoClick);
    connect(BtnClose, &QToolButton::clicked, this, &TAlertMsgF::BtnCloseClick);
}

void TAlertMsgF::BuildPanelDown() {
    PanelDown = new QWidget(this);
    PanelDown->setObjectName(QStringLiteral("PanelDown"));
    ShockwaveFlash1 = new TPreviewPlayer(PanelDown);
    ShockwaveFlash1->setGeometry(4, 6, 122, 80);
    ShockwaveFlash1->hide();
    BtnDownload = new QToolButton(PanelDown);
    BtnDownload->setObjectName(QStringLiteral("BtnDownload"));
    BtnDownload->setText(QStringLiteral("Download now"));
    BtnDownload->setIcon(PopupImage("download-now"));
    BtnDownload->setIconSize(QSize(48, 48));
    BtnDownload->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    BtnDownload->setGeometry(132, 6, 97, 75);
    BtnDownload->setAutoRaise(true);
    BtnDownload->setCursor(Qt::PointingHandCursor);
    BtnDownload->setToolTip(QStringLiteral("Click here to download file"));
    BtnDownload->setStyleSheet(
        QStringLiteral("QToolButton { color: #1c3fd0; font-weight: bold; }"));
    connect(BtnDownload, &QToolButton::clicked, this, &TAlertMsgF::BtnDownloadClick);
}

// The panels follow the window's width, as the slides change it.
void TAlertMsgF::resizeEvent(QResizeEvent* Event) {
    QWidget::resizeEvent(Event);
    // Panels never get narrower than FullWidth, so while the window is narrow it shows their left
    // part and nothing reflows during a slide.
    PanelTop->setGeometry(0, 0, qMax(width(), FullWidth), PanelTopHeight);
    PanelDown->setGeometry(0, PanelTopHeight, qMax(width(), FullWidth), height() - PanelTopHeight);
}

void TAlertMsgF::FormCreate() {
    FullWidth = ClientSize.width();
    PlaceWaiting();
    Shown = false;
    hide();
}

void TAlertMsgF::PlaceWaiting() {
    const QScreen* Screen = QGuiApplication::primaryScreen();
    const QRect Area = Screen ? Screen->geometry() : QRect(0, 0, 1024, 768);
    // On a 1920 by 1080 screen at the origin this is x 1920, y 810: one pixel wide, just beyond
    // the right edge.
    setGeometry(Area.left() + Area.width(), Area.top() + Area.height() - Area.height() / 4, 1,
                ClientSize.height());
}

void TAlertMsgF::Log(const char* Operation) {
    App.Log.AddLog(QStringLiteral("Exception: ") + QLatin1String(Operation), lkError);
}

void TAlertMsgF::ShowMedia(const TMedia& NewMedia) {
    Media = NewMedia;
    // A popup already shown slides out first, so a new media always comes in from the edge.
    if (Shown)
        DisplayDown();
    QCoreApplication::processEvents();
    Shown = true;
    DisplayUp();
}

// Each step lets events run, so a new media or a close can start another slide meanwhile: the
// newest slide decides how the popup ends, the older one gives way at once.
void TAlertMsgF::DisplayUp() {
    // Mine is this slide's number; a DisplayUp or DisplayDown started during processEvents raises
    // Slide, and this slide then returns.
    const quint64 Mine = ++Slide;
    try {
        if (!isVisible())
            PlaceWaiting(); // the primary screen may have changed since
        show();
        raise();
        QCoreApplication::processEvents();
        if (Slide != Mine)
            return;
        // Each step moves the left edge 5 px left and widens by 5, so the right edge stays put;
        // going from 1 to at least 237 takes 48 steps and ends 241 wide.
        while (width() < FullWidth) {
            const QRect Now = geometry();
            setGeometry(Now.x() - SlideStep, Now.y(), Now.width() + SlideStep, Now.height());
            QCoreApplication::processEvents();
            if (Slide != Mine)
                return;
        }
        raise();
    } catch (...) {
        Log("DisplayUp");
    }
    // Reached only when the slide finished or threw; a slide that gave way returned before the
    // preview.
    FlashPreview(true);
}

void TAlertMsgF::DisplayDown() {
    const quint64 Mine = ++Slide;
    JvBalloonHint1->hide(); // the information of a media no longer shown
    FlashPreview(false);
    // FlashPreview runs events, so a newer slide may already have started by this point.
    if (Slide != Mine)
        return;
    try {
        raise();
        // From 241 wide, 48 steps bring the window back to 1 pixel.
        while (width() > 1) {
            const QRect Now = geometry();
            setGeometry(Now.x() + SlideStep, Now.y(), Now.width() - SlideStep, Now.height());
            QCoreApplication::processEvents();
            if (Slide != Mine)
                return;
        }
        // Shown is cleared only by a finished slide-out; an interrupted one leaves it set, so the
        // next ShowMedia slides out first.
        hide();
        Shown = false;
    } catch (...) {
        Log("DisplayDown");
    }
}

void TAlertMsgF::FlashPreview(bool Start) {
    try {
        if (Start) {
            ShockwaveFlash1->SetDescription(Media.Format.Desc);
            ShockwaveFlash1->SetMovie(PreviewMovie(App.ProgramFolder(), Media.Url), Media,
                                      App.Settings->Proxy);
            ShockwaveFlash1->show();
        } else {
            ShockwaveFlash1->Stop();
            ShockwaveFlash1->hide();
            // An empty movie name after stopping unloads the preview.
            ShockwaveFlash1->SetMovie(QString());
        }
        QCoreApplication::processEvents();
    } catch (...) {
        Log("FlashPreview");
    }
}

void TAlertMsgF::BtnInfoClick() {
    JvBalloonHint1->ActivateHint(BtnInfo, QStringLiteral("File information"),
                                 FileInformation(Media), 30000);
}

void TAlertMsgF::BtnDownloadClick() {
    // Each click opens a new save dialog with the media shown at that moment.
    auto* Dialog = new TFSaveTo(App, *this);
    Dialog->SetMedia(Media);
    Dialog->show();
    Dialog->raise();
    Dialog->activateWindow(); // the keyboard goes to it, also with the manager shown
}

void TAlertMsgF::BtnCloseClick() {
    DisplayDown();
}

void TAlertMsgF::closeEvent(QCloseEvent* Event) {
    DisplayDown();
    // DisplayDown has already hidden the window, or a newer slide now decides its end.
    Event->accept();
}
