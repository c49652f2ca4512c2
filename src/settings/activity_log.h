#pragma once

#include <QAbstractListModel>
#include <QDate>
#include <QList>
#include <QString>
#include <QTime>
#include <functional>

enum TLogKind { lkSuccess = 0, lkError = 1, lkInfo = 2 };

// The running account of what the program did: one entry per line, oldest first, kept for the
// whole run. A list model, so that views show it as it grows.
class TActivityLog final : public QAbstractListModel {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(TActivityLog)

public:
    enum TRole { KindRole = Qt::UserRole + 1, TimeRole };

    struct TEntry {
        QString Text;
        int Kind; // a TLogKind; any other value is shown as information
        QTime At; // when it was added
    };

    explicit TActivityLog(QObject* Parent = nullptr);

    // Appends one entry. Callable from any thread; entries from other threads are appended on the
    // log's own thread, in the order they were sent.
    void AddLog(const QString& Text, int Kind);

    const QList<TEntry>& Entries() const { return Items; }
    // Hands every line to Echo: those written so far, then each new one.
    void Follow(std::function<void(const QString& Text, int Kind)> Echo) const;

    // "Log_Corvela_" + the day + ".txt", the name proposed when exporting.
    static QString ExportFileName(const QDate& Day);

    // Writes every entry's text followed by CR LF (no kinds), replacing the file. False when the
    // file cannot be written; ErrorText then holds the message for the person, naming the file.
    bool Export(const QString& FileName, QString* ErrorText) const;

    int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& Index, int Role = Qt::DisplayRole) const override;
    QHash<int, QByteArray> roleNames() const override;

signals:
    void LogAdded(const QString& Text, int Kind);

private:
    QList<TEntry> Items;
};
