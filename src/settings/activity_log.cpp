/*
 * An in-memory list model of log lines. AddLog appends on the object's own thread, inserting a row
 * stamped with the current time and emitting LogAdded. Views read rows through the display, kind
 * and time roles; Follow replays entries, then subscribes; Export writes the texts to a file.
 */
#include "settings/activity_log.h"

#include "common/text_lines_file.h"

#include <QThread>

TActivityLog::TActivityLog(QObject* Parent) : QAbstractListModel(Parent) {}

void TActivityLog::AddLog(const QString& Text, int Kind) {
    // A call from another thread is queued to the log's thread with copies of Text and Kind, so
    // Items changes only there and calls keep their order.
    if (QThread::currentThread() != thread()) {
        QMetaObject::invokeMethod(
            this, [this, Text, Kind] { AddLog(Text, Kind); }, Qt::QueuedConnection);
        return;
    }
    const int Row = int(Items.size());
    beginInsertRows(QModelIndex(), Row, Row);
    Items.append(TEntry{Text, Kind, QTime::currentTime()});
    endInsertRows();
    emit LogAdded(Text, Kind);
}

void TActivityLog::Follow(std::function<void(const QString& Text, int Kind)> Echo) const {
    for (const TEntry& Entry : Items)
        Echo(Entry.Text, Entry.Kind);
    // The connection has no context object, so Echo stays connected for as long as the log exists.
    connect(this, &TActivityLog::LogAdded, std::move(Echo));
}

QString TActivityLog::ExportFileName(const QDate& Day) {
    return QStringLiteral("Log_Corvela_") + Day.toString(QStringLiteral("yyyy-MM-dd")) +
           QStringLiteral(".txt");
}

bool TActivityLog::Export(const QString& FileName, QString* ErrorText) const {
    QList<QByteArray> Lines;
    Lines.reserve(Items.size());
    for (const TEntry& Entry : Items)
        Lines.append(Entry.Text.toLocal8Bit());
    QString Error;
    if (WriteCrLfLines(FileName, Lines, &Error))
        return true;
    if (ErrorText)
        *ErrorText = QStringLiteral("Cannot create file \"%1\". %2").arg(FileName, Error);
    return false;
}

int TActivityLog::rowCount(const QModelIndex& Parent) const {
    return Parent.isValid() ? 0 : int(Items.size());
}

QVariant TActivityLog::data(const QModelIndex& Index, int Role) const {
    if (!Index.isValid() || Index.row() >= Items.size())
        return QVariant();
    const TEntry& Entry = Items[Index.row()];
    if (Role == Qt::DisplayRole)
        return Entry.Text;
    if (Role == KindRole)
        return Entry.Kind;
    if (Role == TimeRole)
        return Entry.At;
    return QVariant();
}

QHash<int, QByteArray> TActivityLog::roleNames() const {
    return {{Qt::DisplayRole, "text"}, {KindRole, "kind"}, {TimeRole, "time"}};
}
