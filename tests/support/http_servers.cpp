/*
 * Starts local servers for tests as child processes: a Python fault server, nginx, tinyproxy and
 * microsocks. It also reads back what these servers logged. Each server except the fault server
 * gets a port from FreePort and counts as Ready only once that port accepts a connection; the
 * fault server announces its own port on stdout instead. The TServerProcess destructor stops a
 * server with terminate, then kill. A deterministic byte pattern and the SHA-256 helpers let tests
 * check downloaded content.
 */
#include "support/http_servers.h"

#include "support/child_process.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QStandardPaths>
#include <QThread>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {
bool Accepts(int Port) {
    const int S = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in To{};
    To.sin_family = AF_INET;
    To.sin_port = htons(uint16_t(Port));
    To.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool Ok = ::connect(S, reinterpret_cast<sockaddr*>(&To), sizeof To) == 0;
    close(S);
    return Ok;
}

// PATH is searched first, then the sbin folders, which PATH may lack.
QString Find(const QString& Program) {
    const QString Found = QStandardPaths::findExecutable(Program);
    if (!Found.isEmpty())
        return Found;
    return QStandardPaths::findExecutable(Program, {"/usr/sbin", "/usr/local/sbin"});
}
} // namespace

// Binding to port 0 lets the kernel pick a free loopback port; the socket is closed before
// returning, so the server binds that port afterwards.
int FreePort() {
    const int S = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(S, reinterpret_cast<sockaddr*>(&Address), sizeof Address);
    socklen_t Length = sizeof Address;
    getsockname(S, reinterpret_cast<sockaddr*>(&Address), &Length);
    close(S);
    return ntohs(Address.sin_port);
}

TServerProcess::~TServerProcess() {
    if (!Process)
        return;
    Process->terminate();
    // Waits 5 s after terminate, then kills and waits up to 2 s more.
    if (!Process->waitForFinished(5000)) {
        Process->kill();
        Process->waitForFinished(2000);
    }
}

bool TServerProcess::Launch(const QString& Program, const QStringList& Arguments, int Port) {
    // Find returns "" when the program is not installed, so nothing is started.
    if (Program.isEmpty())
        return false;
    Process = std::make_unique<QProcess>();
    DiesWithTest(*Process);
    // The server's stderr goes straight to the test's own stderr, while its stdout stays readable;
    // the fault server's PORT line comes that way.
    Process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    Process->start(Program, Arguments);
    if (!Process->waitForStarted(5000))
        return false;
    ListenPort = Port;
    QElapsedTimer Clock;
    Clock.start();
    // Polls every 20 ms for up to 10 s; if the server exits early, the loop ends and false is
    // returned.
    while (Clock.elapsed() < 10000 && Process->state() == QProcess::Running) {
        // Sets Ready and returns true in one step.
        if (Accepts(Port))
            return Ready = true;
        QThread::msleep(20);
    }
    return false;
}

TFaultServer::TFaultServer() {
    Process = std::make_unique<QProcess>();
    DiesWithTest(*Process);
    Process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    Process->start(QStringLiteral("python3"),
                   {QStringLiteral(CORVELA_SOURCE_DIR "/tests/support/fault_server.py"),
                    Path(QStringLiteral("requests.jsonl"))});
    // The fault server's first line must be "PORT n"; a timeout or any other line leaves Ready
    // false.
    if (!Process->waitForStarted(5000) || !Process->waitForReadyRead(10000))
        return;
    const QByteArray Line = Process->readLine().trimmed();
    if (Line.startsWith("PORT ")) {
        // "PORT 8123" gives mid(5) = "8123", so the port is 8123.
        ListenPort = Line.mid(5).toInt();
        Ready = true;
    }
}

QString TFaultServer::Url(const QString& Query, const QString& Name) const {
    return QStringLiteral("http://127.0.0.1:%1/%2?%3").arg(ListenPort).arg(Name, Query);
}

QList<QJsonObject> TFaultServer::Requests() const {
    QList<QJsonObject> Seen;
    QFile Log(Path(QStringLiteral("requests.jsonl")));
    if (Log.open(QIODevice::ReadOnly))
        for (const QByteArray& Line : Log.readAll().split('\n'))
            if (!Line.isEmpty())
                Seen.append(QJsonDocument::fromJson(Line).object());
    return Seen;
}

TLocalNginx::TLocalNginx(const QString& Root) {
    const int Port = FreePort();
    QFile Conf(Path(QStringLiteral("nginx.conf")));
    if (!Conf.open(QIODevice::WriteOnly))
        return;
    // daemon off keeps nginx in the foreground under QProcess; the pid file, the logs and every
    // temp path sit under Dir, and the ranges format logs request, status, bytes sent and the
    // Range header.
    Conf.write(QStringLiteral("worker_processes 2;\n"
                              "daemon off;\n"
                              "%1"
                              "pid %2/nginx.pid;\n"
                              "error_log %2/error.log;\n"
                              "events { worker_connections 256; }\n"
                              "http {\n"
                              "    log_format ranges '$request $status $body_bytes_sent "
                              "range=$http_range';\n"
                              "    access_log %2/access.log ranges;\n"
                              "    sendfile on;\n"
                              "    client_body_temp_path %2;\n"
                              "    proxy_temp_path %2;\n"
                              "    fastcgi_temp_path %2;\n"
                              "    uwsgi_temp_path %2;\n"
                              "    scgi_temp_path %2;\n"
                              "    server {\n"
                              "        listen 127.0.0.1:%3;\n"
                              "        root %4;\n"
                              "        location /slow/ { alias %4/; limit_rate 2m; }\n"
                              "        location /crawl/ { alias %4/; limit_rate 64k; }\n"
                              "        location /trickle/ { alias %4/; limit_rate 20k; }\n"
                              "        location ~ ^/hop302/(.*)$ { return 302 /$1; }\n"
                              "    }\n"
                              "}\n")
                   .arg(geteuid() == 0 ? QStringLiteral("user root;\n") : QString(), Dir.path())
                   .arg(Port)
                   .arg(Root)
                   .toUtf8());
    Conf.close();
    // -e sets the error log before the configuration is read.
    Launch(Find(QStringLiteral("nginx")),
           {QStringLiteral("-c"), Path(QStringLiteral("nginx.conf")), QStringLiteral("-e"),
            Path(QStringLiteral("error.log"))},
           Port);
}

QString TLocalNginx::Url(const QString& UrlPath) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(ListenPort).arg(UrlPath);
}

qint64 TLocalNginx::BodyBytesSent(const QString& UrlPath) const {
    qint64 Sum = 0;
    for (const QByteArray& Line : AccessLog().split('\n')) {
        // For "GET /f HTTP/1.1 206 1000 range=..." Fields[1] is "/f" and Fields[4] is 1000; two
        // such requests of 1000 and 2000 sum to 3000.
        const QList<QByteArray> Fields = Line.split(' ');
        // "GET /path HTTP/1.1 status bytes range=..."
        if (Fields.size() >= 5 && Fields[1] == UrlPath.toUtf8())
            Sum += Fields[4].toLongLong();
    }
    return Sum;
}

QByteArray TLocalNginx::AccessLog() const {
    QFile Log(Path(QStringLiteral("access.log")));
    return Log.open(QIODevice::ReadOnly) ? Log.readAll() : QByteArray();
}

TTinyproxy::TTinyproxy() {
    const int Port = FreePort();
    // 0x7777 sets every read, write and execute flag, so a server running under another user can
    // write its log in Dir.
    QFile::setPermissions(Dir.path(), QFile::Permissions(0x7777));
    QFile Conf(Path(QStringLiteral("tinyproxy.conf")));
    if (!Conf.open(QIODevice::WriteOnly))
        return;
    Conf.write(QStringLiteral("Port %1\nListen 127.0.0.1\nTimeout 600\nLogFile \"%2\"\n"
                              "LogLevel Info\nMaxClients 100\nAllow 127.0.0.1\n")
                   .arg(Port)
                   .arg(Path(QStringLiteral("tinyproxy.log")))
                   .toUtf8());
    Conf.close();
    // -d keeps tinyproxy in the foreground so that QProcess owns it.
    Launch(Find(QStringLiteral("tinyproxy")),
           {QStringLiteral("-d"), QStringLiteral("-c"), Path(QStringLiteral("tinyproxy.conf"))},
           Port);
}

QByteArray TTinyproxy::Log() const {
    QFile File(Path(QStringLiteral("tinyproxy.log")));
    return File.open(QIODevice::ReadOnly) ? File.readAll() : QByteArray();
}

TMicrosocks::TMicrosocks() {
    const int Port = FreePort();
    Launch(Find(QStringLiteral("microsocks")),
           {QStringLiteral("-i"), QStringLiteral("127.0.0.1"), QStringLiteral("-p"),
            QString::number(Port)},
           Port);
}

// The byte at absolute offset P depends only on P mod 65521 and Version, so any range can be built
// on its own; at Version 0, offset 1 gives 31 and offset 256 gives (7936+1)&0xFF = 1.
QByteArray FaultContent(qint64 First, qint64 Length, int Version) {
    constexpr qint64 Period = 65521;
    QByteArray Out(Length, Qt::Uninitialized);
    for (qint64 I = 0; I < Length; ++I) {
        const qint64 K = (First + I) % Period;
        // XOR with the low byte of Version makes any nonzero version change every byte.
        Out[I] = char((((K * 31) + (K >> 8)) & 0xFF) ^ (Version & 0xFF));
    }
    return Out;
}

QByteArray Sha256(const QByteArray& Data) {
    return QCryptographicHash::hash(Data, QCryptographicHash::Sha256).toHex();
}

QByteArray Sha256OfFile(const QString& FileName) {
    QFile File(FileName);
    if (!File.open(QIODevice::ReadOnly))
        return QByteArray("<missing>");
    QCryptographicHash Hash(QCryptographicHash::Sha256);
    // The hash reads the whole open file through its QIODevice.
    Hash.addData(&File);
    return Hash.result().toHex();
}
