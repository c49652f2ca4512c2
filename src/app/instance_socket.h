#pragma once

#include "detection/detection_outcome.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>

// The running tray program's socket: one per user and desktop session, in the user's runtime
// folder (mode 0700), so that only the same user's processes reach it. Its protocol is a line per
// request, each answered by a line:
//   "activate"             come forward (a second start); not answered
//   "report 1 BASE64JSON"  a browser's report, version 1; answered "decision BASE64JSON" (what
//                          the detection made of it: {"taken", "decision", "stream"}) or
//                          "refused REASON" (a report that is not well formed)
QString InstanceSocketPath();

namespace InstanceProtocol {
inline constexpr char ComeForward[] = "activate\n";
QByteArray ReportLine(const QByteArray& Json);
// The JSON of a report line; false when Line is not one (or of a version this program lacks).
bool ReadReportLine(const QByteArray& Line, QByteArray& Json);
// A URL for the running program to download (corvela URL).
QByteArray AddUrlLine(const QString& Url);
bool ReadAddUrlLine(const QByteArray& Line, QString& Url);
QByteArray Decision(const TDetectionOutcome& Outcome);
// The decision's JSON from an answer line; false when Line is not one.
bool ReadDecision(const QByteArray& Line, QJsonObject& Decision);
QByteArray Refused(const QString& Reason);
} // namespace InstanceProtocol
