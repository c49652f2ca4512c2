/*
 * Shows a cell's whole display text as a tooltip when the delegate's size hint is wider than the
 * cell. Other help events, and cells whose model gives its own tooltip, go to the base delegate.
 */
#include "gui/cut_cell_tips.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QToolTip>

bool TCutCellTips::helpEvent(QHelpEvent* Event, QAbstractItemView* View,
                             const QStyleOptionViewItem& Option, const QModelIndex& Index) {
    // A tooltip of the model's own (a failure's reason) goes first.
    if (Event->type() != QEvent::ToolTip || !Index.data(Qt::ToolTipRole).isNull())
        return QStyledItemDelegate::helpEvent(Event, View, Option, Index);
    const QString Text = Index.data().toString();
    // Hiding the tip and still returning true clears a tip left over from a wider cell.
    if (!Text.isEmpty() && sizeHint(Option, Index).width() > Option.rect.width())
        QToolTip::showText(Event->globalPos(), Text, View, Option.rect);
    else
        QToolTip::hideText();
    return true;
}
