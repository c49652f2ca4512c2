#include "gui/single_instance.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {
constexpr int AnswerMs = 2000;
const QByteArray ComeForward = "activate\n";

QString SessionName() {
    for (const char* Variable : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_ID"}) {
        QString Name = qEnvironmentVariable(Variable);
        if (!Name.isEmpty())
            return Name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]")),
                                QStringLiteral("_"));
    }
    return QStringLiteral("console");
}
} // namespace

TSingleInstance::TSingleInstance(QString SocketPath, QObject* Parent)
    : QObject(Parent), Path(std::move(SocketPath)), Server(new QLocalServer(this)) {
    Server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(Server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* Later = Server->nextPendingConnection()) {
            connect(Later, &QLocalSocket::readyRead, this, [this, Later] {
                bool Asked = false;
                while (Later->canReadLine())
                    Asked = Later->readLine() == ComeForward || Asked;
                if (Asked) // last: coming forward runs events, which may take the socket away
                    emit Activated();
            });
            connect(Later, &QLocalSocket::disconnected, Later, &QObject::deleteLater);
        }
    });
}

QString TSingleInstance::DefaultSocketPath() {
    // The runtime folder belongs to the user alone (mode 0700): no one else reaches the socket.
    QString Folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (Folder.isEmpty())
        Folder = QDir::tempPath();
    return QDir(Folder).filePath(QStringLiteral("corvela-%1.socket").arg(SessionName()));
}

TSingleInstance::TClaim TSingleInstance::Claim() {
    if (AskRunningInstance())
        return clLater;
    if (Listen())
        return clFirst;
    // Two starts at once: the other one may have been quicker.
    if (AskRunningInstance())
        return clLater;
    // A socket left by a program that ended without removing it.
    QLocalServer::removeServer(Path);
    return Listen() ? clFirst : clUnguarded;
}

bool TSingleInstance::AskRunningInstance() {
    QLocalSocket Running;
    Running.connectToServer(Path);
    if (!Running.waitForConnected(AnswerMs))
        return false;
    Running.write(ComeForward);
    Running.waitForBytesWritten(AnswerMs);
    Running.disconnectFromServer();
    return true;
}

bool TSingleInstance::Listen() {
    Server->close();
    return Server->listen(Path);
}
