#pragma once

#include "gui/cut_cell_tips.h"

// Paints one column of a list as the style's progress bar, from the model's progress role (0 to
// 100); every other column is painted as usual, with the whole text of a cut cell as tooltip.
class TProgressDelegate final : public TCutCellTips {
    Q_OBJECT

public:
    TProgressDelegate(int Column, int ProgressRole, QObject* Parent = nullptr);

    void paint(QPainter* Painter, const QStyleOptionViewItem& Option,
               const QModelIndex& Index) const override;

private:
    int Column;
    int ProgressRole;
};
