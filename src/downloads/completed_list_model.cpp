/*
 * A read-only table of completed downloads: SetLines swaps in the whole list of five-column lines
 * and the record file of each line in one model reset, and views read rows, cells and column
 * captions through the usual table-model calls.
 */
#include "downloads/completed_list_model.h"

TCompletedListModel::TCompletedListModel(QObject* Parent) : QAbstractTableModel(Parent) {}

void TCompletedListModel::SetLines(QList<TLine> NewLines, QStringList NewRecords) {
    // Between begin and end of the reset, views drop everything they cached, so lines and records
    // can be replaced wholesale without any per-row signals.
    beginResetModel();
    Items = std::move(NewLines);
    Records = std::move(NewRecords);
    endResetModel();
}

QString TCompletedListModel::Caption() const {
    return QStringLiteral("Completed (%1)").arg(Items.size());
}

int TCompletedListModel::rowCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : int(Items.size());
}

int TCompletedListModel::columnCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : ColumnCount;
}

QVariant TCompletedListModel::data(const QModelIndex& Index, int Role) const {
    if (Role != Qt::DisplayRole || !Index.isValid() || Index.row() >= Items.size() ||
        Index.column() >= ColumnCount)
        return QVariant();
    // The checks above keep both the row and the column in range before the column indexes the
    // array.
    return Items[Index.row()][size_t(Index.column())];
}

QVariant TCompletedListModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
    static const char* const Captions[ColumnCount] = {"Name", "Date", "Size", "Location", "Url"};
    if (Orientation == Qt::Horizontal && Role == Qt::DisplayRole && Section >= 0 &&
        Section < ColumnCount)
        return QString::fromLatin1(Captions[Section]);
    return QVariant();
}
