/*
 * Shows the activity log in a list view through a proxy that puts the time before each line and a
 * coloured dot by kind. The proxy only rewrites display and decoration data; rows and the other
 * roles pass through unchanged. Two hookups around each insertion keep the view at the bottom only
 * if it was already there.
 */
#include "gui/log_view.h"

#include "settings/activity_log.h"

#include <QIdentityProxyModel>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>

namespace {
QIcon Dot(const QColor& Colour) {
    QPixmap Picture(16, 16);
    Picture.fill(Qt::transparent);
    QPainter Painter(&Picture);
    Painter.setRenderHint(QPainter::Antialiasing);
    Painter.setPen(Colour.darker(140));
    Painter.setBrush(Colour);
    Painter.drawEllipse(QRectF(3.5, 3.5, 9, 9));
    return QIcon(Picture);
}

// Each line's time before its text, and the kinds' dots: green for a success, red for an error,
// grey for the rest.
class TLogDots final : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex& Index, int Role) const override {
        if (Role == Qt::DisplayRole)
            return QIdentityProxyModel::data(Index, TActivityLog::TimeRole)
                       .toTime()
                       .toString(QStringLiteral("HH:mm:ss  ")) +
                   QIdentityProxyModel::data(Index, Role).toString();
        if (Role != Qt::DecorationRole)
            return QIdentityProxyModel::data(Index, Role);
        // Each dot is built once, on first use, and shared by all rows.
        static const QIcon Green = Dot(QColor(0x2e, 0xa0, 0x43));
        static const QIcon Red = Dot(QColor(0xd0, 0x2b, 0x2b));
        static const QIcon Grey = Dot(QColor(0x9a, 0x9a, 0x9a));
        switch (QIdentityProxyModel::data(Index, TActivityLog::KindRole).toInt()) {
        case lkSuccess:
            return Green;
        case lkError:
            return Red;
        default:
            return Grey;
        }
    }
};
} // namespace

TLogView::TLogView(const TActivityLog& Log, QWidget* Parent) : QListView(Parent) {
    setObjectName(QStringLiteral("TVLog"));
    setAccessibleName(QStringLiteral("Log"));
    auto* Dots = new TLogDots(this);
    // setSourceModel takes a non-const model; the view does not edit it, because editing is turned
    // off below.
    Dots->setSourceModel(const_cast<TActivityLog*>(&Log));
    setModel(Dots);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setUniformItemSizes(true);
    connect(Dots, &QAbstractItemModel::rowsAboutToBeInserted, this, [this] {
        // Checked before the rows arrive, since the maximum grows with them: a scroll bar at its
        // end then follows the new lines, and one scrolled up stays put.
        FollowNext = verticalScrollBar()->value() == verticalScrollBar()->maximum();
    });
    connect(Dots, &QAbstractItemModel::rowsInserted, this, [this] {
        if (FollowNext)
            scrollToBottom();
    });
}
