#include "gui/alert_popup.h"

#include "app/application.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr QSize ClientSize(237, 117);
}

TAlertMsgF::TAlertMsgF(TApplication& App, QWidget* Parent)
    : QWidget(Parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint), App(App) {
    setObjectName(QStringLiteral("AlertMsgF"));
    setWindowTitle(QStringLiteral("Media detected"));
    setFixedSize(ClientSize);
    setAutoFillBackground(true);
    QPalette White = palette();
    White.setColor(QPalette::Window, Qt::white);
    setPalette(White);

    auto* PanelTop = new QWidget(this);
    PanelTop->setObjectName(QStringLiteral("PanelTop"));
    PanelTop->setFixedHeight(25);
    PanelTop->setAutoFillBackground(true);
    QPalette Grey = PanelTop->palette();
    Grey.setColor(QPalette::Window, QColor(0x80, 0x80, 0x80));
    Grey.setColor(QPalette::WindowText, Qt::white);
    PanelTop->setPalette(Grey);
    auto* Caption = new QLabel(QStringLiteral("<b>Media detected</b>"), PanelTop);
    Caption->setObjectName(QStringLiteral("LbMediaDetected"));
    auto* Close = new QToolButton(PanelTop);
    Close->setObjectName(QStringLiteral("BtnClose"));
    Close->setText(QStringLiteral("×"));
    Close->setToolTip(QStringLiteral("Close"));
    Close->setAccessibleName(QStringLiteral("Close"));
    Close->setAutoRaise(true);
    connect(Close, &QToolButton::clicked, this, &TAlertMsgF::DisplayDown);
    auto* Top = new QHBoxLayout(PanelTop);
    Top->setContentsMargins(4, 0, 4, 0);
    Top->addWidget(Caption, 1);
    Top->addWidget(Close);

    LbFileName = new QLabel(this);
    LbFileName->setObjectName(QStringLiteral("LbFileName"));
    LbFileName->setWordWrap(true);
    auto* Download = new QPushButton(QStringLiteral("Download now"), this);
    Download->setObjectName(QStringLiteral("BtnDownload"));
    Download->setToolTip(QStringLiteral("Click here to download file"));
    connect(Download, &QPushButton::clicked, this, &TAlertMsgF::BtnDownloadClick);

    auto* Layout = new QVBoxLayout(this);
    Layout->setContentsMargins(0, 0, 0, 4);
    Layout->addWidget(PanelTop);
    Layout->addWidget(LbFileName, 1);
    Layout->addWidget(Download, 0, Qt::AlignHCenter);
}

void TAlertMsgF::ShowMedia(const TMedia& NewMedia) {
    Media = NewMedia;
    Shown = true;
    LbFileName->setText(Media.FileName + u'.' + Media.Ext);
    LbFileName->setToolTip(Media.Url);
    DisplayUp();
}

// At the right edge of the primary screen, three quarters of the way down.
void TAlertMsgF::DisplayUp() {
    if (const QScreen* Screen = QGuiApplication::primaryScreen()) {
        const QRect Area = Screen->geometry();
        move(Area.right() - width(), Area.top() + Area.height() - Area.height() / 4);
    }
    show();
    raise();
}

void TAlertMsgF::DisplayDown() {
    hide();
    Shown = false;
}

// Into the default download folder, under the media's own name.
void TAlertMsgF::BtnDownloadClick() {
    TMedia Chosen = Media;
    Chosen.DestFile = Chosen.DestinationIn(App.Settings->DestFolder);
    DisplayDown();
    App.Manager->AddDownload(Chosen);
}

void TAlertMsgF::closeEvent(QCloseEvent* Event) {
    Event->ignore();
    DisplayDown();
}
