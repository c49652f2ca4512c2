/*
 * Builds and parses the single-line messages that the tray program's local socket exchanges, and
 * names that socket per desktop session. Each request except the plain activation carries its
 * payload Base64-encoded after a fixed prefix and ends in a newline, so a payload can never split
 * a line. Readers go through Base64After, which rejects a line with another prefix, with no
 * newline, or with bad Base64. Refusals are the one exception: their reason is sent as text, with
 * its newlines flattened.
 */
#include "app/instance_socket.h"

#include <QDir>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {
const QByteArray ReportPrefix = "report 1 ";
const QByteArray DecisionPrefix = "decision ";
const QByteArray AddUrlPrefix = "add-url ";

// The Base64 text after Prefix on a line of its own; nothing when the line is not one.
std::optional<QByteArray> Base64After(const QByteArray& Prefix, const QByteArray& Line) {
    // The trailing newline is required and is then dropped by chopped(1), so a line cut short
    // before its newline is not taken.
    if (!Line.startsWith(Prefix) || !Line.endsWith('\n'))
        return std::nullopt;
    // Strict decoding: one invalid character makes the whole line unreadable rather than partly
    // decoded.
    const auto Decoded = QByteArray::fromBase64Encoding(Line.mid(Prefix.size()).chopped(1),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    return Decoded ? std::optional<QByteArray>(*Decoded) : std::nullopt;
}

QString SessionName() {
    // The first non-empty variable names the session. Characters other than letters, digits, '_',
    // '.' and '-' become '_', so a DISPLAY of ':0' gives '_0'.
    for (const char* Variable : {"DISPLAY", "WAYLAND_DISPLAY", "XDG_SESSION_ID"}) {
        QString Name = qEnvironmentVariable(Variable);
        if (!Name.isEmpty())
            return Name.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9_.-]")),
                                QStringLiteral("_"));
    }
    return QStringLiteral("console");
}
} // namespace

QString InstanceSocketPath() {
    // Falls back to the temporary folder when the platform reports no runtime folder.
    QString Folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (Folder.isEmpty())
        Folder = QDir::tempPath();
    return QDir(Folder).filePath(QStringLiteral("corvela-%1.socket").arg(SessionName()));
}

namespace InstanceProtocol {
QByteArray ReportLine(const QByteArray& Json) {
    return ReportPrefix + Json.toBase64() + '\n';
}

QByteArray AddUrlLine(const QString& Url) {
    return AddUrlPrefix + Url.toUtf8().toBase64() + '\n';
}

bool ReadAddUrlLine(const QByteArray& Line, QString& Url) {
    const auto Decoded = Base64After(AddUrlPrefix, Line);
    if (Decoded)
        Url = QString::fromUtf8(*Decoded);
    return bool(Decoded);
}

bool ReadReportLine(const QByteArray& Line, QByteArray& Json) {
    const auto Decoded = Base64After(ReportPrefix, Line);
    if (Decoded)
        Json = *Decoded;
    return bool(Decoded);
}

QByteArray Decision(const TDetectionOutcome& Outcome) {
    QJsonObject Object{{QStringLiteral("taken"), Outcome.Taken},
                       {QStringLiteral("decision"), Outcome.Text}};
    if (!Outcome.StreamUrl.isEmpty())
        Object.insert(QStringLiteral("stream"), Outcome.StreamUrl);
    return DecisionPrefix + QJsonDocument(Object).toJson(QJsonDocument::Compact).toBase64() + '\n';
}

bool ReadDecision(const QByteArray& Line, QJsonObject& Decision) {
    const auto Decoded = Base64After(DecisionPrefix, Line);
    if (!Decoded)
        return false;
    const QJsonDocument Document = QJsonDocument::fromJson(*Decoded);
    Decision = Document.object();
    return Document.isObject();
}

QByteArray Refused(const QString& Reason) {
    QString OneLine = Reason;
    OneLine.replace(u'\n', u' ');
    return "refused " + OneLine.toUtf8() + '\n';
}
} // namespace InstanceProtocol
