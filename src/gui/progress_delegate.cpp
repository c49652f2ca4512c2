/*
 * Paints the progress column of a list as a style-drawn progress bar labelled with its percentage,
 * and leaves every other cell, and any cell whose model gives no progress value, to the base
 * painting.
 */
#include "gui/progress_delegate.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>

TProgressDelegate::TProgressDelegate(int Column, int ProgressRole, QObject* Parent)
    : TCutCellTips(Parent), Column(Column), ProgressRole(ProgressRole) {}

void TProgressDelegate::paint(QPainter* Painter, const QStyleOptionViewItem& Option,
                              const QModelIndex& Index) const {
    const QVariant Value = Index.data(ProgressRole);
    // Such cells go straight to QStyledItemDelegate::paint.
    if (Index.column() != Column || !Value.isValid()) {
        QStyledItemDelegate::paint(Painter, Option, Index);
        return;
    }
    // drawControl paints only the bar, so a selected row's highlight is filled in first.
    if (Option.state & QStyle::State_Selected)
        Painter->fillRect(Option.rect, Option.palette.highlight());
    QStyleOptionProgressBar Bar;
    Bar.rect = Option.rect.adjusted(2, 2, -2, -2);
    Bar.state = Option.state | QStyle::State_Horizontal;
    Bar.palette = Option.palette;
    Bar.minimum = 0;
    Bar.maximum = 100;
    // Example: 130 draws a full bar labelled "100 %", and -5 draws an empty one labelled "0 %". A
    // value that does not convert to a number becomes 0.
    Bar.progress = qBound(0, Value.toInt(), 100);
    Bar.text = QStringLiteral("%1 %").arg(Bar.progress);
    Bar.textVisible = true;
    Bar.textAlignment = Qt::AlignCenter;
    // The view's own style is used when the option names a widget; otherwise the application's.
    QStyle* Style = Option.widget ? Option.widget->style() : QApplication::style();
    Style->drawControl(QStyle::CE_ProgressBar, &Bar, Painter, Option.widget);
}
