// Corvela's own downloads are never taken for media, also after a crash and a restart: the
// program is killed during three automatic downloads, started again (automatic mode) and killed
// again while it resumes them, then started in notification mode, which finishes them while a
// corvela-cli get beside it downloads a fourth file.
#include "downloads/download_state_file.h"
#include "support/child_process.h"
#include "support/engine_run.h"
#include "support/http_servers.h"
#include "support/netns_lab.h"

#include <QDir>
#include <QProcess>
#include <gtest/gtest.h>

namespace {
const QString Rig = QStringLiteral(CORVELA_BIN_DIR "/download_app_rig");
const QString Cli = QStringLiteral(CORVELA_BIN_DIR "/corvela-cli");
const QStringList Names{"alpha.mp4", "bravo.mp3", "charlie.webm"};
constexpr qint64 Size = 8'000'000; // ranges of 800 000 bytes: each one a media by the size rule

class OwnDownloads : public testing::Test {
protected:
    void SetUp() override {
        const QString Why = TNetnsLab::Unavailable();
        if (!Why.isEmpty())
            GTEST_SKIP() << Why.toStdString();
        Lab = std::make_unique<TNetnsLab>();
        Ns = Lab->AddNamespace(QStringLiteral("own"));
        for (const QString& Name : Names + QStringList{"delta.mp4"})
            ASSERT_TRUE(WriteRandomFile(Lab->Path("www/" + Name), Size));
        ASSERT_TRUE(Lab->StartNginx(Ns, {QStringLiteral("127.0.0.1:80")}, Lab->Path("www")));
    }
    // The rig in the namespace, in the given mode, with everything in the lab's folder "app".
    void Start(QProcess& Process, const QString& Mode, const QStringList& More = {}) {
        DiesWithTest(Process);
        Process.setProcessChannelMode(QProcess::MergedChannels);
        Process.start(QStringLiteral("ip"),
                      QStringList{"netns", "exec", Ns, Rig, Lab->Path("app"), "watch", Mode} +
                          More);
        ASSERT_TRUE(ServeUntil([&] { return Output(Process).contains("watching"); }, 20000))
            << Output(Process).toStdString();
    }
    QString Output(QProcess& Process) {
        Seen[&Process] += QString::fromLocal8Bit(Process.readAll());
        return Seen[&Process];
    }
    void Kill(QProcess& Process) {
        Output(Process);
        Process.kill();
        Process.waitForFinished(10000);
        Output(Process);
    }
    QString Unfinished() const { return Lab->Path("app/appdata/Corvela/unfinished"); }
    // Bytes the state files vouch for; -1 until every download has written its parts.
    qint64 Vouched() const {
        const QStringList Files = QDir(Unfinished()).entryList({"*.Status"}, QDir::Files);
        if (Files.size() != Names.size())
            return -1;
        qint64 Bytes = 0;
        for (const QString& File : Files) {
            const QString Path = QDir(Unfinished()).filePath(File);
            if (!HasDownloadState(Path))
                return -1;
            try {
                for (const TPartState& Part : LoadDownloadState(Path).Parts)
                    Bytes += Part.DataCount;
            } catch (...) {
                return -1; // being replaced at this moment
            }
        }
        return Bytes;
    }

    std::unique_ptr<TNetnsLab> Lab;
    QString Ns;
    QHash<QProcess*, QString> Seen;
};

TEST_F(OwnDownloads, a_restart_resumes_them_without_a_second_download_or_a_popup) {
    QProcess First;
    Start(First, QStringLiteral("auto"));
    QList<std::shared_ptr<QProcess>> Players;
    for (const QString& Name : Names) { // a player that reads the first second and goes
        auto Player = std::make_shared<QProcess>();
        DiesWithTest(*Player);
        Player->start(QStringLiteral("ip"), {"netns", "exec", Ns, "curl", "-s", "-o", "/dev/null",
                                             "--max-time", "1", "http://127.0.0.1/slow/" + Name});
        Players.append(Player);
    }
    ASSERT_TRUE(ServeUntil([&] { return Vouched() >= 0; }, 30000)) << Output(First).toStdString();
    Kill(First);
    const QString FirstRun = Output(First);
    for (const QString& Name : Names)
        EXPECT_EQ(FirstRun.count("Media detected (8000000 Bytes): http://127.0.0.1/slow/" + Name),
                  1)
            << FirstRun.toStdString();

    QProcess Second;
    const qint64 Before = Vouched();
    Start(Second, QStringLiteral("auto"));
    ASSERT_TRUE(ServeUntil([&] { return Vouched() > Before; }, 30000))
        << Output(Second).toStdString();
    Kill(Second);

    QProcess Third;
    Start(Third, QStringLiteral("notify"), {"hold"});
    QProcess Get; // shares the data folder, and so its connections, with the program
    DiesWithTest(Get);
    QProcessEnvironment Environment = QProcessEnvironment::systemEnvironment();
    Environment.insert(QStringLiteral("XDG_DATA_HOME"), Lab->Path("app/appdata"));
    Get.setProcessEnvironment(Environment);
    Get.start(QStringLiteral("ip"), {"netns", "exec", Ns, Cli, "get", "-o", Lab->Path("delta.mp4"),
                                     "http://127.0.0.1/slow/delta.mp4"});
    ASSERT_TRUE(Get.waitForFinished(60000));
    EXPECT_EQ(Get.exitCode(), 0) << Get.readAllStandardError().toStdString();
    Third.closeWriteChannel(); // the program may end once its downloads are complete
    ASSERT_TRUE(Third.waitForFinished(120000)) << Output(Third).toStdString();
    EXPECT_EQ(Third.exitCode(), 0);
    for (QProcess* Run : {&Second, &Third}) {
        EXPECT_FALSE(Output(*Run).contains("Media detected")) << Output(*Run).toStdString();
        EXPECT_FALSE(Output(*Run).contains("popups:")) << "no popup for Corvela's own traffic";
    }
    const QDir Downloads(Lab->Path("app/dl"));
    EXPECT_EQ(Downloads.entryList(QDir::Files, QDir::Name),
              (QStringList{"alpha.mp4", "bravo.mp3", "charlie.webm"}))
        << "no second download (alpha-2.mp4 and the like)";
    for (const QString& Name : Names)
        EXPECT_EQ(Sha256OfFile(Downloads.filePath(Name)), Sha256OfFile(Lab->Path("www/" + Name)))
            << Name.toStdString();
    EXPECT_EQ(QDir(Lab->Path("app/appdata/Corvela/completed")).entryList(QDir::Files).size(), 3);
}
} // namespace
