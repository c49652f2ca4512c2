/*
 * Builds a throwaway network out of iproute2 commands. TNetnsLab names its namespaces and veth
 * ends after a per-process tag, links the namespaces, runs commands inside them through ip netns
 * exec, and starts nginx there from a generated config. Its destructor stops the servers before it
 * deletes the namespaces. TEnterNetns moves the calling thread into a named namespace and back,
 * and WriteRandomFile makes content for the servers to serve.
 */
#include "support/netns_lab.h"

#include "support/child_process.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QThread>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

namespace {
// Runs a setup command without capturing its output and waits up to 30 s; returns -1 when the
// command did not exit normally.
int Quiet(const QStringList& Command) {
    QProcess P;
    P.start(Command.first(), Command.mid(1));
    P.waitForFinished(30000);
    return P.exitStatus() == QProcess::NormalExit ? P.exitCode() : -1;
}
} // namespace

// Checks for root first, then each tool on PATH or else in /usr/sbin; the first lack found is the
// reason returned.
QString TNetnsLab::Unavailable() {
    if (geteuid() != 0)
        return QStringLiteral("needs root (network namespaces)");
    for (const char* Tool : {"ip", "nginx", "curl"})
        if (QStandardPaths::findExecutable(QLatin1String(Tool)).isEmpty() &&
            !QFile::exists(QStringLiteral("/usr/sbin/") + QLatin1String(Tool)))
            return QStringLiteral("needs ") + QLatin1String(Tool);
    return QString();
}

// The process id in the tag keeps the names apart between labs in concurrent test processes. The
// folder's permissions are widened to read and search for group and others, so other users can
// reach files in it.
TNetnsLab::TNetnsLab() : Tag(QStringLiteral("cvt%1").arg(getpid())) {
    QFile::setPermissions(Dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                          QFileDevice::ExeOwner | QFileDevice::ReadOther |
                                          QFileDevice::ExeOther | QFileDevice::ReadGroup |
                                          QFileDevice::ExeGroup);
}

TNetnsLab::~TNetnsLab() {
    // Servers stop before their namespaces go: terminate comes first, and kill follows if nginx is
    // still running after 5 s.
    for (const auto& Server : Servers) {
        Server->terminate();
        if (!Server->waitForFinished(5000)) {
            Server->kill();
            Server->waitForFinished(2000);
        }
    }
    for (const QString& Ns : Namespaces)
        Quiet({QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("del"), Ns});
}

QString TNetnsLab::AddNamespace(const QString& Role) {
    // Example: tag cvt1234 and role srv give the namespace cvt1234srv.
    const QString Name = Tag + Role;
    Quiet({QStringLiteral("ip"), QStringLiteral("netns"), QStringLiteral("add"), Name});
    Namespaces.append(Name);
    Quiet({QStringLiteral("ip"), QStringLiteral("-n"), Name, QStringLiteral("link"),
           QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up")});
    return Name;
}

QStringList TNetnsLab::Link(const QString& NsA, const QString& CidrA, const QString& NsB,
                            const QString& CidrB) {
    // Both ends are created in the current namespace and then moved, one into each namespace.
    const QString A = Tag + QStringLiteral("a"), B = Tag + QStringLiteral("b");
    Quiet({"ip", "link", "add", A, "type", "veth", "peer", "name", B});
    Quiet({"ip", "link", "set", A, "netns", NsA});
    Quiet({"ip", "link", "set", B, "netns", NsB});
    Quiet({"ip", "-n", NsA, "addr", "add", CidrA, "dev", A});
    Quiet({"ip", "-n", NsB, "addr", "add", CidrB, "dev", B});
    Quiet({"ip", "-n", NsA, "link", "set", A, "up"});
    Quiet({"ip", "-n", NsB, "link", "set", B, "up"});
    // Frames as a real link carries them, not offloaded giants.
    Run(NsA, {"ethtool", "-K", A, "tso", "off", "gso", "off", "gro", "off"});
    Run(NsB, {"ethtool", "-K", B, "tso", "off", "gso", "off", "gro", "off"});
    return {A, B};
}

// ip netns exec runs Command inside Ns. Output and errors are merged, and they are returned only
// when Output is given. A timeout kills the command and returns -1, as does an abnormal exit.
int TNetnsLab::Run(const QString& Ns, const QStringList& Command, QByteArray* Output,
                   int TimeoutMs) {
    QProcess P;
    P.setProcessChannelMode(QProcess::MergedChannels);
    P.start(QStringLiteral("ip"), QStringList{"netns", "exec", Ns} + Command);
    if (!P.waitForFinished(TimeoutMs)) {
        P.kill();
        P.waitForFinished(2000);
        return -1;
    }
    if (Output)
        *Output = P.readAll();
    return P.exitStatus() == QProcess::NormalExit ? P.exitCode() : -1;
}

bool TNetnsLab::StartNginx(const QString& Ns, const QStringList& Listen, const QString& Root) {
    // The config, pid file and error log are all named after the namespace, inside the lab folder.
    const QString Conf = Path(Ns + QStringLiteral(".conf"));
    QFile File(Conf);
    if (!File.open(QIODevice::WriteOnly))
        return false;
    QString Listens;
    for (const QString& L : Listen)
        Listens += QStringLiteral("        listen %1;\n").arg(L);
    // %1 is the lab folder, %2 the namespace, %3 the listen lines and %4 Root. daemon off keeps
    // nginx in the foreground, so its QProcess follows the server itself.
    File.write(
        QStringLiteral(
            "worker_processes 1;\n"
            "daemon off;\n"
            "user root;\n"
            "pid %1/%2.pid;\n"
            "error_log %1/%2.error.log;\n"
            "worker_rlimit_nofile 16384;\n"
            "events { worker_connections 8192; }\n"
            "http {\n"
            "    access_log off;\n"
            "    types { text/html html; video/mp4 mp4 m4s; audio/mpeg mp3; video/webm webm;\n"
            "            application/vnd.apple.mpegurl m3u8; application/dash+xml mpd;\n"
            "            video/mp2t ts; }\n"
            "    default_type application/octet-stream;\n"
            "    server {\n%3        root %4;\n"
            "        location /slow/ { alias %4/; limit_rate 256k; }\n"
            "        location /crawl/ { alias %4/; limit_rate 64k; }\n"
            "        location /trickle/ { alias %4/; limit_rate 20k; }\n"
            // The headers and then next to nothing: a byte a second.
            "        location /stall/ { alias %4/; limit_rate_after 1k; limit_rate 1; }\n"
            // What only the lab's own client (with X-Lab) may fetch: 404 to anyone else.
            "        location /lab-only/ { alias %4/; if ($http_x_lab = \"\") { return 404; } }\n"
            "    }\n"
            "}\n")
            .arg(Dir.path(), Ns, Listens, Root)
            .toUtf8());
    File.close();
    auto Server = std::make_shared<QProcess>();
    DiesWithTest(*Server);
    Server->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    Server->start(QStringLiteral("ip"), {"netns", "exec", Ns, "nginx", "-c", Conf});
    if (!Server->waitForStarted(5000))
        return false;
    Servers.append(Server);
    const QString Probe =
        QStringLiteral("http://") +
        (Listen.first().contains(u':') ? Listen.first()
                                       : QStringLiteral("127.0.0.1:") + Listen.first()) +
        QStringLiteral("/");
    // Up to 100 tries, 50 ms apart, for nginx to answer. curl -s exits 0 on any HTTP reply, error
    // statuses included, so only a failed connection counts as not up.
    for (int Try = 0; Try < 100; ++Try) {
        if (Run(Ns, {"curl", "-s", "-o", "/dev/null", Probe}) == 0)
            return true;
        QThread::msleep(50);
    }
    return false;
}

TEnterNetns::TEnterNetns(const QString& Name) {
    // The thread's current namespace is kept open so the destructor can return to it.
    // /proc/thread-self names this thread, which matches setns acting on the calling thread only.
    Original = open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC);
    const int Target =
        open(("/var/run/netns/" + Name).toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
    // Entered holds only when both descriptors opened and setns succeeded. The target descriptor
    // can be closed afterwards, because the thread already belongs to the namespace.
    IsEntered = Original >= 0 && Target >= 0 && setns(Target, CLONE_NEWNET) == 0;
    if (Target >= 0)
        close(Target);
}

TEnterNetns::~TEnterNetns() {
    if (IsEntered)
        setns(Original, CLONE_NEWNET);
    if (Original >= 0)
        close(Original);
}

bool WriteRandomFile(const QString& Path, qint64 Size) {
    QDir().mkpath(QFileInfo(Path).path());
    QFile File(Path);
    if (!File.open(QIODevice::WriteOnly))
        return false;
    // Random data is written in 64 KiB blocks; fillRange fills 32-bit words, 16384 per block.
    QByteArray Block(64 * 1024, '\0');
    for (qint64 Left = Size; Left > 0; Left -= Block.size()) {
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(Block.data()),
                                              Block.size() / 4);
        // The last block is cut to what is left: Size 100000 writes 65536 bytes, then 34464.
        File.write(Block.constData(), qMin<qint64>(Left, Block.size()));
    }
    return File.error() == QFileDevice::NoError;
}
