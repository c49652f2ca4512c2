/*
 * Tests TActivityLog as a list model: each AddLog appends a row with its text and kind, announces
 * it through rowsInserted, and serves the text for the display role and the kind for KindRole.
 * Lines added from another thread reach the model only when the event loop runs on its own thread.
 * Export writes the texts one per line with CRLF, replacing any earlier content, and reports a
 * failure by file name. TDebugLog keeps lines only when enabled and writes them to log.txt at
 * exit.
 */
#include "settings/activity_log.h"
#include "settings/debug_log.h"
#include "support/temp_places.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <thread>

namespace {
// Returns "<missing>" for a file that cannot be opened, so a missing file never compares equal to
// an empty one.
QByteArray Content(const QString& Path) {
    QFile File(Path);
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray("<missing>");
}

TEST(ActivityLog, keeps_entries_in_order_with_their_kinds) {
    TActivityLog Log;
    int Announced = 0;
    QObject::connect(&Log, &QAbstractItemModel::rowsInserted, [&] { ++Announced; });
    Log.AddLog(QStringLiteral("Status: connected"), lkSuccess);
    Log.AddLog(QStringLiteral("Exception: ConnectSniffer"), lkError);
    Log.AddLog(QStringLiteral("Own IP: 198.51.100.2"), lkInfo);
    // Kind 9 is none of the named kinds, yet it is stored and returned unchanged.
    Log.AddLog(QStringLiteral("odd kind"), 9);
    ASSERT_EQ(Log.rowCount(), 4);
    EXPECT_EQ(Announced, 4);
    const int Kinds[] = {lkSuccess, lkError, lkInfo, 9};
    for (int Row = 0; Row < 4; ++Row) {
        EXPECT_EQ(Log.data(Log.index(Row), TActivityLog::KindRole).toInt(), Kinds[Row]);
        // The default role is the display role, whose value equals the entry's text.
        EXPECT_EQ(Log.data(Log.index(Row)).toString(), Log.Entries()[Row].Text);
    }
    EXPECT_EQ(Log.data(Log.index(1)).toString(), "Exception: ConnectSniffer");
}

TEST(ActivityLog, lines_from_other_threads_arrive_in_order_on_the_log_thread) {
    TActivityLog Log;
    std::thread Worker([&] {
        for (int I = 0; I < 100; ++I)
            Log.AddLog(QString::number(I), lkInfo);
    });
    Worker.join();
    // Nothing is inserted while the worker runs. The 100 lines wait until processEvents delivers
    // them on this thread, in the order they were added.
    EXPECT_EQ(Log.rowCount(), 0);
    QCoreApplication::processEvents();
    ASSERT_EQ(Log.rowCount(), 100);
    for (int I = 0; I < 100; ++I)
        ASSERT_EQ(Log.Entries()[I].Text, QString::number(I));
}

TEST(ActivityLogExport, proposes_a_dated_name_and_writes_texts_only) {
    // The date is written as year-month-day with a zero-padded month and day.
    EXPECT_EQ(TActivityLog::ExportFileName(QDate(2026, 12, 8)), "Log_Corvela_2026-12-08.txt");
    TTempPlaces Temp;
    TActivityLog Log;
    Log.AddLog(QStringLiteral("Status: connected"), lkSuccess);
    Log.AddLog(QStringLiteral("Exception: AddDownload"), lkError);
    // The existing file is longer than the export, so the exact comparison proves the old content
    // was replaced rather than partly overwritten.
    const QString File = Temp.WriteFile(QStringLiteral("old.txt"), "previous content, longer");
    QString Error;
    ASSERT_TRUE(Log.Export(File, &Error));
    EXPECT_EQ(Content(File), "Status: connected\r\nException: AddDownload\r\n");
    EXPECT_TRUE(Error.isEmpty());

    TActivityLog Empty;
    // An empty log still succeeds and leaves an empty file.
    ASSERT_TRUE(Empty.Export(Temp.Path(QStringLiteral("empty.txt")), &Error));
    EXPECT_EQ(Content(Temp.Path(QStringLiteral("empty.txt"))), "");
}

TEST(ActivityLogExport, a_file_that_cannot_be_created_is_reported_by_name) {
    TTempPlaces Temp;
    TActivityLog Log;
    Log.AddLog(QStringLiteral("x"), lkInfo);
    const QString Bad = Temp.Path(QStringLiteral("no/such/folder/log.txt"));
    QString Error;
    EXPECT_FALSE(Log.Export(Bad, &Error));
    // The message starts with the quoted path followed by ". ", and the reason comes after it.
    EXPECT_TRUE(Error.startsWith("Cannot create file \"" + Bad + "\". "));
    // A failed export leaves the entries in place.
    EXPECT_EQ(Log.rowCount(), 1);
}

TEST(DebugLog, is_written_at_exit_only_when_enabled) {
    TTempPlaces Temp;
    TDebugLog Off(false);
    Off.Add("CORVELA : ignored");
    EXPECT_TRUE(Off.Lines().isEmpty());
    // When disabled, WriteAtExit reports success but writes no file. An empty name makes Temp.Path
    // return the temporary folder itself.
    EXPECT_TRUE(Off.WriteAtExit(Temp.Path(QString())));
    EXPECT_FALSE(QFile::exists(Temp.Path(QStringLiteral("log.txt"))));

    TDebugLog On(true);
    // The CRLF inside the line is kept as it is, and each line gets its own CRLF when written.
    On.Add("CORVELA : Record : HTTP/1.1 200 OK\r\nX: y");
    On.Add("CORVELA : FileSize: 5");
    ASSERT_TRUE(On.WriteAtExit(Temp.Path(QString())));
    EXPECT_EQ(Content(Temp.Path(QStringLiteral("log.txt"))),
              "CORVELA : Record : HTTP/1.1 200 OK\r\nX: y\r\nCORVELA : FileSize: 5\r\n");
    EXPECT_FALSE(DebugMode) << "the delivered build keeps no trace";
}
} // namespace
