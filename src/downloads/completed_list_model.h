#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QStringList>
#include <array>

// The completed downloads as the record files describe them; rebuilt as a whole.
class TCompletedListModel final : public QAbstractTableModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TCompletedListModel)

public:
    enum Column { colName, colDate, colSize, colLocation, colUrl, ColumnCount };
    using TLine = std::array<QString, ColumnCount>;

    explicit TCompletedListModel(QObject* Parent = nullptr);

    // Records: the record file of each line, in the same order (may be left empty).
    void SetLines(QList<TLine> NewLines, QStringList NewRecords = {});
    const QList<TLine>& Lines() const { return Items; }
    QString RecordOf(int Row) const { return Records.value(Row); }
    // "Completed (%d)" with the number of lines.
    QString Caption() const;

    int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;

private:
    QList<TLine> Items;
    QStringList Records;
};
