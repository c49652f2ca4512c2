#pragma once

#include <QStyledItemDelegate>

// Paints cells as usual; a cell too narrow for its text shows the whole text as its tooltip.
class TCutCellTips : public QStyledItemDelegate {
    Q_OBJECT

public:
    using QStyledItemDelegate::QStyledItemDelegate;

    bool helpEvent(QHelpEvent* Event, QAbstractItemView* View, const QStyleOptionViewItem& Option,
                   const QModelIndex& Index) override;
};
