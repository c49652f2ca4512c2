#pragma once

#include <QSortFilterProxyModel>

// A list as a person orders and filters it: by any column, numbers by their value ("9.5 MB"
// before "10.2 MB"), dates by time; the filter keeps the lines with the text in any column,
// whatever its case. Rows of the source stay what the commands address (SourceRow).
class TListOrder final : public QSortFilterProxyModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TListOrder)

public:
    // DateColumn: the column holding dates as FormatDateTime writes them (-1: none).
    explicit TListOrder(QAbstractItemModel& Source, int DateColumn = -1, QObject* Parent = nullptr);
    int SourceRow(int Row) const;

protected:
    bool lessThan(const QModelIndex& Left, const QModelIndex& Right) const override;

private:
    int DateColumn;
};
