#include "shell/cli_native_host.h"

#include "app/browser_report.h"
#include "app/instance_socket.h"
#include "platform/local_socket.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <cstdio>
#include <unistd.h>

namespace {
// One answer per message: {"ok": true, "taken": …, "decision": "…"} with what Corvela made of it,
// or {"ok": false, "error": "…"}; a message's "id" comes back in its answer, so that a browser
// that keeps one connection knows what is answered. A refusal also goes to standard error,
// which the browser keeps in its own log.
void Answer(QFile& Out, QJsonObject Reply, const QJsonValue& Id = {}) {
    if (Id.isString() || Id.isDouble())
        Reply.insert(QStringLiteral("id"), Id);
    Out.write(BrowserFrame(QJsonDocument(Reply).toJson(QJsonDocument::Compact)));
}

QJsonObject Failure(const QString& Error) {
    std::fprintf(stderr, "corvela-cli native-host: %s\n", qUtf8Printable(Error));
    return {{QStringLiteral("ok"), false}, {QStringLiteral("error"), Error}};
}

// Passes a checked message to the running program; its decision, or why it was not taken.
QJsonObject Deliver(const QByteArray& Json) {
    QByteArray Reply;
    QString Error;
    if (!AskLocalSocket(InstanceSocketPath(), InstanceProtocol::ReportLine(Json), Reply, Error))
        return Failure(QStringLiteral("Corvela is not running (%1)").arg(Error));
    QJsonObject Decision;
    if (!InstanceProtocol::ReadDecision(Reply, Decision))
        return Failure(QString::fromUtf8(Reply.trimmed()));
    Decision.insert(QStringLiteral("ok"), true);
    return Decision;
}
} // namespace

// The browser starts the host with its own arguments (the caller's origin, or the manifest's path
// and the extension's id), and speaks on standard input and output until it closes them. Every
// message gets an answer; a stream that cannot be followed any further ends the host.
int RunNativeHost(const QStringList& Arguments) {
    QFile In, Out;
    if (!In.open(STDIN_FILENO, QIODevice::ReadOnly | QIODevice::Unbuffered) ||
        !Out.open(STDOUT_FILENO, QIODevice::WriteOnly | QIODevice::Unbuffered))
        return 1;
    const QString Caller = CallerExtensionId(Arguments.mid(1));
    if (!IsCorvelaExtension(Caller)) {
        Answer(Out,
               Failure(QStringLiteral("the extension \"%1\" may not use this host").arg(Caller)));
        return 1;
    }
    for (;;) {
        QByteArray Message;
        switch (ReadBrowserFrame(In, Message)) {
        case TFrameRead::End:
            return 0;
        case TFrameRead::TooLong:
            Answer(Out, Failure(QStringLiteral("a message is longer than %1 bytes")
                                    .arg(MaxBrowserMessageBytes)));
            return 1;
        case TFrameRead::Truncated:
            Answer(Out, Failure(QStringLiteral("a message was cut short")));
            return 1;
        case TFrameRead::Message:
            break;
        }
        TBrowserReport Report;
        const QString Refused = ParseBrowserReport(Message, Report);
        Answer(Out, Refused.isEmpty() ? Deliver(Message) : Failure(Refused),
               QJsonDocument::fromJson(Message).object().value(QStringLiteral("id")));
    }
}
