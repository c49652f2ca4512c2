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
                QList<TBrowserReport> Reports;
                while (Later->canReadLine())
                    Asked = Answer(*Later, Later->readLine(MaxLineBytes), Reports) || Asked;
                if (Later->bytesAvailable() > MaxLineBytes) // no line of ours is that long
                    Later->abort();
                // Coming forward and the reports' hand-off run events, in which the socket may
                // end and be deleted: they run once this handler has returned.
                QMetaObject::invokeMethod(
                    this,
                    [this, Reports, Asked] {
                        for (const TBrowserReport& Report : Reports)
                            emit Reported(Report);
                        if (Asked)
                            emit Activated();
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

// Answers one line of a later start or of the browser's host, keeping a good report in Reports;
// whether it asked to come forward.
bool TSingleInstance::Answer(QLocalSocket& From, const QByteArray& Line,
                             QList<TBrowserReport>& Reports) {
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
        Reports.append(Report);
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
