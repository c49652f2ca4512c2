/*
 * Sorts and filters the rows of a source model for display, while commands keep working on source
 * rows, which SourceRow recovers through column 0 of a proxy row. Cells are compared with a
 * numeric, case-insensitive collator once digit-group separators are removed; the date column is
 * compared by parsed time instead.
 */
#include "downloads/list_order.h"

#include "downloads/display_formats.h"

#include <QCollator>
#include <QLocale>

TListOrder::TListOrder(QAbstractItemModel& Source, int DateColumn, QObject* Parent)
    : QSortFilterProxyModel(Parent), DateColumn(DateColumn) {
    setSourceModel(&Source);
    // -1 makes the filter match the text in any column.
    setFilterKeyColumn(-1);
    setFilterCaseSensitivity(Qt::CaseInsensitive);
    setSortCaseSensitivity(Qt::CaseInsensitive);
}

int TListOrder::SourceRow(int Row) const {
    return mapToSource(index(Row, 0)).row();
}

bool TListOrder::lessThan(const QModelIndex& Left, const QModelIndex& Right) const {
    // "1,024.5 MB" is compared as 1024.5: the digit groups joined.
    const QString Group = QLocale().groupSeparator();
    const QString A = Left.data().toString().remove(Group);
    const QString B = Right.data().toString().remove(Group);
    // Dates are compared by time only when both cells parse; otherwise they fall back to the text
    // comparison below.
    if (Left.column() == DateColumn) {
        const auto First = ParseDateTime(Left.data().toString());
        const auto Second = ParseDateTime(Right.data().toString());
        if (First && Second)
            return *First < *Second;
    }
    // Built once for all comparisons; numeric mode compares runs of digits by value, so '2 MB'
    // sorts before '12 MB' even though '1' precedes '2' as text.
    static const QCollator Natural = [] {
        QCollator Collator;
        Collator.setNumericMode(true);
        Collator.setCaseSensitivity(Qt::CaseInsensitive);
        return Collator;
    }();
    return Natural.compare(A, B) < 0;
}
