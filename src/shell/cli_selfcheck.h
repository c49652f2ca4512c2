#pragma once

#include <QStringList>

// "corvela-cli selfcheck": loads the stored settings and formats.ini beside the program, shows
// the formats table, and runs one recorded HTTP exchange through the detection.
int RunSelfCheck(const QStringList& Arguments);
