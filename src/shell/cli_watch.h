#pragma once

#include <QStringList>

// "corvela-cli watch": live detection as the tray program does it, without windows.
int RunWatch(const QStringList& Arguments);
