#include "app/single_instance.h"

#include "app/instance_socket.h"
#include "platform/local_socket.h"

namespace {
constexpr int AnswerMs = 2000;
// The most a line of the protocol may hold: a report of the browser's largest message.
constexpr qint64 MaxLineBytes = 2 * MaxBrowserMessageBytes;
} // namespace

TSingleInstance::TSingleInstance(QString SocketPath, QObject* Parent)
    : QObject(Parent), Path(std::move(SocketPath)),
      Server(new TLocalSocketServer(MaxLineBytes, this)) {
    connect(Server, &TLocalSocketServer::LinesReceived, this,
            [this](quint64 Peer, const QList<QByteArray>& Lines) {
                QList<TRequest> Requests;
                for (const QByteArray& Line : Lines)
                    Requests.append(Read(Line));
                // Coming forward and the reports' decisions run events, in which the peer may
                // hang up: they run once this handler has returned, in order, and an answer goes
                // only to a peer that is still there.
                QMetaObject::invokeMethod(
                    this,
                    [this, Requests, Peer] {
                        for (const TRequest& Request : Requests)
                            Serve(Request, Peer);
                    },
                    Qt::QueuedConnection);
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

void TSingleInstance::Serve(const TRequest& Request, quint64 Peer) {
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
    Server->Answer(Peer, Answer);
}

TSingleInstance::TClaim TSingleInstance::Claim(const QStringList& Urls, bool ComeForward) {
    if (AskRunningInstance(Urls, ComeForward))
        return clLater;
    if (Server->Listen(Path))
        return clFirst;
    // Two starts at once: the other one may have been quicker.
    if (AskRunningInstance(Urls, ComeForward))
        return clLater;
    // A socket left by a program that ended without removing it.
    TLocalSocketServer::RemoveStale(Path);
    return Server->Listen(Path) ? clFirst : clUnguarded;
}

bool TSingleInstance::AskRunningInstance(const QStringList& Urls, bool ComeForward) {
    QByteArray Lines;
    for (const QString& Url : Urls)
        Lines += InstanceProtocol::AddUrlLine(Url);
    if (ComeForward)
        Lines += InstanceProtocol::ComeForward;
    QString Error;
    return TellLocalSocket(Path, Lines, Error, AnswerMs);
}
