#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <array>
#include <functional>

// The lines of the downloads being made, one per job: the texts of each column and the value
// of the progress bar. A line changes as a whole: one dataChanged per update.
class TDownloadListModel final : public QAbstractTableModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TDownloadListModel)

public:
    enum Column {
        colName,
        colSize,
        colCompleted,
        colProgress,
        colSpeed,
        colElapsed,
        colStatus,
        colURL,
        ColumnCount
    };
    enum TRole { ProgressRole = Qt::UserRole + 1 };

    struct TLine {
        const void* Job = nullptr;
        std::array<QString, ColumnCount> Texts;
        int Progress = 0;
        QString StatusHint; // the Status column's tooltip: why a download failed
    };

    explicit TDownloadListModel(QObject* Parent = nullptr);

    void AddLine(const void* Job, const std::array<QString, ColumnCount>& Texts);
    // Changes the job's line with Change and announces it once; false without a line.
    bool UpdateLine(const void* Job, const std::function<void(TLine&)>& Change);
    void RemoveLine(const void* Job);
    bool HasLine(const void* Job) const { return RowOf(Job) >= 0; }
    int RowOf(const void* Job) const;
    const void* JobAt(int Row) const;
    const TLine* LineOf(const void* Job) const;

    int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& Parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
    QVariant headerData(int Section, Qt::Orientation Orientation, int Role) const override;

signals:
    // A line was removed (a finished download or a cancel).
    void LineRemoved();

private:
    QList<TLine> Lines;
};
