// The rooms of src/ stand on floors; an include may only point down (or across one floor).
#include <QDirIterator>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <gtest/gtest.h>

namespace {
// Each top folder under src maps to a floor. A target on the same floor passes because only a
// strictly higher target is reported, so capture, detection and streams, all on floor 3, may
// include one another. For example, gui (6) may include app/ (5), but app including gui/ is
// reported.
const QHash<QString, int> Floors = {
    {"common", 0},  {"platform", 1},  {"settings", 2}, {"capture", 3}, {"detection", 3},
    {"streams", 3}, {"downloads", 4}, {"app", 5},      {"gui", 6},     {"shell", 7},
};

TEST(IncludeFloors, no_include_under_src_points_up_a_floor) {
    const QString Src = QStringLiteral(CORVELA_SOURCE_DIR "/src");
    // Captures only the first segment of a quoted include made of lowercase letters and
    // underscores, so angle-bracket includes are never checked. MultilineOption lets ^ match at
    // the start of every line.
    const QRegularExpression Include(QStringLiteral(R"(^\s*#\s*include\s+"([a-z_]+)/)"),
                                     QRegularExpression::MultilineOption);
    QStringList Wrong;
    int Files = 0;
    QDirIterator It(Src, {"*.h", "*.cpp"}, QDir::Files, QDirIterator::Subdirectories);
    while (It.hasNext()) {
        const QString Path = It.next();
        // The room is the first segment after "src/". A file lying directly in src yields its own
        // file name, which no floor has, so it is reported.
        const QString Room = Path.mid(Src.size() + 1).section(u'/', 0, 0);
        if (!Floors.contains(Room)) {
            Wrong << Path + ": a room without a floor";
            continue;
        }
        QFile File(Path);
        ASSERT_TRUE(File.open(QIODevice::ReadOnly)) << Path.toStdString();
        ++Files;
        auto Matches = Include.globalMatch(QString::fromUtf8(File.readAll()));
        while (Matches.hasNext()) {
            const QString Target = Matches.next().captured(1);
            // Targets without a floor, such as another library's folder, are ignored.
            if (Floors.contains(Target) && Floors[Target] > Floors[Room])
                Wrong << Path.mid(Src.size() + 1) + " includes " + Target + "/";
        }
    }
    // Guards against a wrong source path, which would find no files and pass with nothing checked.
    EXPECT_GT(Files, 50);
    EXPECT_TRUE(Wrong.isEmpty()) << Wrong.join(u'\n').toStdString();
}
} // namespace
