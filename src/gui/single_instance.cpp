#include "gui/single_instance.h"

#include "app/instance_socket.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>

namespace {
constexpr int AnswerMs = 2000;
// The most a line of the protocol may hold: a report of the browser's largest message.
constexpr qint64 MaxLineBytes = 2 * MaxBrowserMessageBytes;
} // namespace

TSingleInstance::TSingleInstance(QString SocketPath, QObject* Parent)
    : QObject(Parent), Path(std::move(SocketPath)), Server(new QLocalServer(this)) {
    Server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(Server, &QLocalServer::newConnection, this, [this] {
        while (QLocalSocket* Later = Server->nextPendingConnection()) {
            connect(Later, &QLocalSocket::readyRead, this, [this, Later] {
                bool Asked = false;
                while (Later->canReadLine())
                    Asked = Answer(*Later, Later->readLine(MaxLineBytes)) || Asked;
                if (Later->bytesAvailable() > MaxLineBytes) // no line of ours is that long
                    Later->abort();
                if (Asked) // last: coming forward runs events, which may take the socket away
                    emit Activated();
            });
            connect(Later, &QLocalSocket::disconnected, Later, &QObject::deleteLater);
        }
    });
}

QString TSingleInstance::DefaultSocketPath() {
    return InstanceSocketPath();
}

// Handles one line of a later start or of the browser's host; whether it asked to come forward.
bool TSingleInstance::Answer(QLocalSocket& From, const QByteArray& Line) {
    if (Line == InstanceProtocol::ComeForward)
        return true;
    QByteArray Json;
    if (!InstanceProtocol::ReadReportLine(Line, Json)) {
        From.write(InstanceProtocol::Refused(QStringLiteral("not a request of this program")));
        return false;
    }
    TBrowserReport Report;
    const QString Error = ParseBrowserReport(Json, Report);
    From.write(Error.isEmpty() ? InstanceProtocol::Accepted() : InstanceProtocol::Refused(Error));
    if (Error.isEmpty())
        emit Reported(Report);
    return false;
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
    Running.write(InstanceProtocol::ComeForward);
    Running.waitForBytesWritten(AnswerMs);
    Running.disconnectFromServer();
    return true;
}

bool TSingleInstance::Listen() {
    Server->close();
    return Server->listen(Path);
}
