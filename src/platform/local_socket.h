#pragma once

#include <QByteArray>
#include <QString>

// Sends Line to the local (Unix domain) socket at Path and reads the one-line answer, each step
// bounded by TimeoutMs. False with Error set when nobody listens there, or no answer comes.
bool AskLocalSocket(const QString& Path, const QByteArray& Line, QByteArray& Answer, QString& Error,
                    int TimeoutMs = 5000);
