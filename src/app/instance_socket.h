#pragma once

#include <QByteArray>
#include <QString>

// The running tray program's socket: one per user and desktop session, in the user's runtime
// folder (mode 0700), so that only the same user's processes reach it. Its protocol is a line per
// request, each answered by a line:
//   "activate"             come forward (a second start); not answered
//   "report 1 BASE64JSON"  a browser's report, version 1; answered "ok" or "refused REASON"
QString InstanceSocketPath();

namespace InstanceProtocol {
inline constexpr char ComeForward[] = "activate\n";
QByteArray ReportLine(const QByteArray& Json);
// The JSON of a report line; false when Line is not one (or of a version this program lacks).
bool ReadReportLine(const QByteArray& Line, QByteArray& Json);
QByteArray Accepted();
QByteArray Refused(const QString& Reason);
} // namespace InstanceProtocol
