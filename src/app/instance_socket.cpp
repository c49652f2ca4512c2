#include "app/instance_socket.h"

#include <QDir>
#include <QRegularExpression>
#include <QStandardPaths>

namespace {
const QByteArray ReportPrefix = "report 1 ";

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

QString InstanceSocketPath() {
    QString Folder = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (Folder.isEmpty())
        Folder = QDir::tempPath();
    return QDir(Folder).filePath(QStringLiteral("corvela-%1.socket").arg(SessionName()));
}

namespace InstanceProtocol {
QByteArray ReportLine(const QByteArray& Json) {
    return ReportPrefix + Json.toBase64() + '\n';
}

bool ReadReportLine(const QByteArray& Line, QByteArray& Json) {
    if (!Line.startsWith(ReportPrefix) || !Line.endsWith('\n'))
        return false;
    const auto Decoded = QByteArray::fromBase64Encoding(Line.mid(ReportPrefix.size()).chopped(1),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    if (!Decoded)
        return false;
    Json = *Decoded;
    return true;
}

QByteArray Accepted() {
    return "ok\n";
}

QByteArray Refused(const QString& Reason) {
    QString OneLine = Reason;
    OneLine.replace(u'\n', u' ');
    return "refused " + OneLine.toUtf8() + '\n';
}
} // namespace InstanceProtocol
