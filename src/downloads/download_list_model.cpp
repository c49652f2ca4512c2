/*
 * Keeps one table row per download job: each line holds the job's address as an opaque key, the
 * texts of its eight columns, a progress value and a status tooltip. Callers add, change and
 * remove lines by job and never by row; RowOf finds the row with a linear search. Every change is
 * wrapped in the begin/end or dataChanged calls the views need. A removal is also announced by
 * LineRemoved.
 */
#include "downloads/download_list_model.h"

TDownloadListModel::TDownloadListModel(QObject* Parent) : QAbstractTableModel(Parent) {}

void TDownloadListModel::AddLine(const void* Job, const std::array<QString, ColumnCount>& Texts) {
    // The new line always goes at the end, so the row being inserted is the current count.
    const int Row = int(Lines.size());
    beginInsertRows(QModelIndex(), Row, Row);
    Lines.append(TLine{Job, Texts, 0, {}});
    endInsertRows();
}

// Change edits the line in place, and then one dataChanged call covers the whole row, from column
// 0 to the last column.
bool TDownloadListModel::UpdateLine(const void* Job, const std::function<void(TLine&)>& Change) {
    const int Row = RowOf(Job);
    if (Row < 0)
        return false;
    Change(Lines[Row]);
    emit dataChanged(index(Row, 0), index(Row, ColumnCount - 1));
    return true;
}

void TDownloadListModel::RemoveLine(const void* Job) {
    const int Row = RowOf(Job);
    if (Row < 0)
        return;
    beginRemoveRows(QModelIndex(), Row, Row);
    Lines.removeAt(Row);
    endRemoveRows();
    // The signal is sent after endRemoveRows, so anyone listening already sees the list without
    // the row.
    emit LineRemoved();
}

// This is a linear search by address. With duplicate keys the first row wins, and a job with no
// line gives -1.
int TDownloadListModel::RowOf(const void* Job) const {
    for (int Row = 0; Row < Lines.size(); ++Row)
        if (Lines[Row].Job == Job)
            return Row;
    return -1;
}

const void* TDownloadListModel::JobAt(int Row) const {
    return Row >= 0 && Row < Lines.size() ? Lines[Row].Job : nullptr;
}

const TDownloadListModel::TLine* TDownloadListModel::LineOf(const void* Job) const {
    const int Row = RowOf(Job);
    return Row >= 0 ? &Lines[Row] : nullptr;
}

int TDownloadListModel::rowCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : int(Lines.size());
}

int TDownloadListModel::columnCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : ColumnCount;
}

QVariant TDownloadListModel::data(const QModelIndex& Index, int Role) const {
    if (!Index.isValid() || Index.row() >= Lines.size() || Index.column() >= ColumnCount)
        return QVariant();
    const TLine& Line = Lines[Index.row()];
    if (Role == Qt::DisplayRole)
        return Line.Texts[size_t(Index.column())];
    // The progress value is given only for the Progress column, so a delegate on any other column
    // gets an empty QVariant.
    if (Role == ProgressRole && Index.column() == colProgress)
        return Line.Progress;
    if (Role == Qt::ToolTipRole && Index.column() == colStatus && !Line.StatusHint.isEmpty())
        return Line.StatusHint;
    return QVariant();
}

QVariant TDownloadListModel::headerData(int Section, Qt::Orientation Orientation, int Role) const {
    // The captions are listed in the order of the Column enum, so Section indexes them directly.
    static const char* const Captions[ColumnCount] = {"Name",  "Size",    "Completed", "Progress",
                                                      "Speed", "Elapsed", "Status",    "URL"};
    if (Orientation == Qt::Horizontal && Role == Qt::DisplayRole && Section >= 0 &&
        Section < ColumnCount)
        return QString::fromLatin1(Captions[Section]);
    return QVariant();
}
