/*
 * A frameless tooltip window with a bold header, a text and a close button, cut to a rounded box
 * with a pointed arrow. ActivateHint fills the labels, sizes the window and places it against an
 * anchor widget. It also sets PointsDown and PointAt, which Outline reads both for the window mask
 * and for painting. The Expiry timer and the close button both just hide the window.
 */
#include "gui/balloon_hint.h"

#include "gui/image_lists.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int Arrow = 10; // height of the point towards the control
}

TBalloonHint::TBalloonHint(QWidget* Parent)
    : QWidget(Parent, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName(QStringLiteral("JvBalloonHint1"));
    setAttribute(Qt::WA_ShowWithoutActivating);
    HeaderLabel = new QLabel(this);
    QFont Bold = HeaderLabel->font();
    Bold.setBold(true);
    HeaderLabel->setFont(Bold);
    TextLabel = new QLabel(this);
    auto* Close = new QToolButton(this);
    Close->setIcon(PopupImage("close"));
    Close->setAutoRaise(true);
    Close->setToolTip(QStringLiteral("Close"));
    Close->setAccessibleName(QStringLiteral("Close"));
    connect(Close, &QToolButton::clicked, this, &QWidget::hide);
    auto* Top = new QHBoxLayout;
    Top->addWidget(HeaderLabel, 1);
    Top->addWidget(Close);
    auto* Layout = new QVBoxLayout(this);
    Layout->addLayout(Top);
    Layout->addWidget(TextLabel);
    Expiry.setSingleShot(true);
    connect(&Expiry, &QTimer::timeout, this, &QWidget::hide);
}

QString TBalloonHint::Header() const {
    return HeaderLabel->text();
}

QString TBalloonHint::Text() const {
    return TextLabel->text();
}

// Above the control where there is room (below it otherwise), its point on the control's middle,
// kept on the control's screen.
void TBalloonHint::ActivateHint(QWidget* Anchor, const QString& Header, const QString& Text,
                                int Ms) {
    HeaderLabel->setText(Header);
    // Carriage returns become line breaks, so a "\r\n" pair becomes two of them.
    TextLabel->setText(QString(Text).replace(u'\r', u'\n'));
    const QPoint Top = Anchor->mapToGlobal(QPoint(Anchor->width() / 2, 0));
    const QRect Area = Anchor->screen() ? Anchor->screen()->geometry() : QRect();
    // Sized first with room for an arrow at both ends, so the side is chosen with the tallest box
    // the hint could need.
    layout()->setContentsMargins(10, 6 + Arrow, 10, 8 + Arrow);
    adjustSize();
    // With no known screen it always sits above the control, pointing down.
    PointsDown = !Area.isValid() || Top.y() - height() >= Area.top();
    layout()->setContentsMargins(10, PointsDown ? 6 : 6 + Arrow, 10, PointsDown ? 8 + Arrow : 8);
    const QPoint Point = PointsDown ? Top : Top + QPoint(0, Anchor->height());
    // The point lands 24 px from the box's right end: with the anchor's middle at x 500 and a
    // width of 200, the left edge is 324 and PointAt is 176.
    QRect Where(QPoint(Point.x() - width() + 24, PointsDown ? Point.y() - height() : Point.y()),
                size());
    if (Area.isValid())
        Where.moveLeft(qBound(Area.left(), Where.left(), Area.right() - width() + 1));
    setGeometry(Where);
    PointAt = Point.x() - Where.left();
    setMask(QRegion(Outline().toFillPolygon().toPolygon()));
    show();
    raise();
    Expiry.start(Ms);
}

// The body and its point towards the control; a mask cuts the window to it, so that no
// compositor is needed for the corners.
QPainterPath TBalloonHint::Outline() const {
    const QRectF Body =
        QRectF(rect()).adjusted(0, PointsDown ? 0 : Arrow, -1, PointsDown ? -Arrow : 0);
    QPainterPath Shape;
    Shape.addRoundedRect(Body, 6, 6);
    // The arrow stays 12 px from either end of the body, so it never cuts into a rounded corner.
    const qreal X = qBound(12.0, qreal(PointAt), Body.right() - 12);
    // The arrow's base lies one pixel inside the body, so the union leaves no seam between the
    // two.
    const qreal Base = PointsDown ? Body.bottom() - 1 : Body.top() + 1;
    QPainterPath Point;
    Point.moveTo(X - Arrow, Base);
    Point.lineTo(X, PointsDown ? height() - 1 : 0);
    Point.lineTo(X + Arrow, Base);
    Point.closeSubpath();
    return Shape.united(Point);
}

void TBalloonHint::paintEvent(QPaintEvent*) {
    QPainter Painter(this);
    Painter.setRenderHint(QPainter::Antialiasing);
    // The ToolTip palette roles give the hint the platform's tooltip colours.
    Painter.setPen(palette().color(QPalette::ToolTipText));
    Painter.setBrush(palette().color(QPalette::ToolTipBase));
    Painter.drawPath(Outline());
}
