#pragma once

#include <QStringList>

class TActivityLog;

// The texts of the activity log's entries, oldest first.
QStringList LogTexts(const TActivityLog& Log);
