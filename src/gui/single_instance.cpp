#include "gui/single_instance.h"

#include "app/instance_socket.h"

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>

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
                QList<TRequest> Requests;
                while (Later->canReadLine())
                    Requests.append(Read(Later->readLine(MaxLineBytes)));
                if (Later->bytesAvailable() > MaxLineBytes) // no line of ours is that long
                    Later->abort();
                // Coming forward and the reports' decisions run events, in which the socket may
                // end and be deleted: they run once this handler has returned, in order, and an
                // answer goes only to a socket that is still there.
                QMetaObject::invokeMethod(
                    this,
                    [this, Requests, Socket = QPointer<QLocalSocket>(Later)] {
                        for (const TRequest& Request : Requests)
                            Serve(Request, Socket);
                    },
                    Qt::QueuedConnection);
            });
            connect(Later, &QLocalSocket::disconnected, Later, &QObject::deleteLater);
        }
    });
}

QString TSingleInstance::DefaultSocketPath() {
    return InstanceSocketPath();
}

// One line of a later start or of the browser's host, read.
TSingleInstance::TRequest TSingleInstance::Read(const QByteArray& Line) {
    TRequest Request;
    if (Line == InstanceProtocol::ComeForward) {
        Request.ComeForward = true;
        return Request;
    }
    if (InstanceProtocol::ReadAddUrlLine(Line, Request.Url))
        return Request;
    QByteArray Json;
    if (!InstanceProtocol::ReadReportLine(Line, Json))
        Request.Refusal = QStringLiteral("not a request of this program");
    else
        Request.Refusal = ParseBrowserReport(Json, Request.Report);
    return Request;
}

void TSingleInstance::Serve(const TRequest& Request, const QPointer<QLocalSocket>& Socket) {
    if (Request.ComeForward) {
        emit Activated();
        return;
    }
    if (!Request.Url.isEmpty()) {
        emit UrlGiven(Request.Url);
        return;
    }
    QByteArray Answer;
    if (!Request.Refusal.isEmpty())
        Answer = InstanceProtocol::Refused(Request.Refusal);
    else
        Answer = InstanceProtocol::Decision(
            OnReport ? OnReport(Request.Report)
                     : TDetectionOutcome::Skip(QStringLiteral("Corvela is starting")));
    if (Socket)
        Socket->write(Answer);
}

TSingleInstance::TClaim TSingleInstance::Claim(const QStringList& Urls) {
    if (AskRunningInstance(Urls))
        return clLater;
    if (Listen())
        return clFirst;
    // Two starts at once: the other one may have been quicker.
    if (AskRunningInstance(Urls))
        return clLater;
    // A socket left by a program that ended without removing it.
    QLocalServer::removeServer(Path);
    return Listen() ? clFirst : clUnguarded;
}

bool TSingleInstance::AskRunningInstance(const QStringList& Urls) {
    QLocalSocket Running;
    Running.connectToServer(Path);
    if (!Running.waitForConnected(AnswerMs))
        return false;
    for (const QString& Url : Urls)
        Running.write(InstanceProtocol::AddUrlLine(Url));
    Running.write(InstanceProtocol::ComeForward);
    Running.waitForBytesWritten(AnswerMs);
    Running.disconnectFromServer();
    return true;
}

bool TSingleInstance::Listen() {
    Server->close();
    return Server->listen(Path);
}
