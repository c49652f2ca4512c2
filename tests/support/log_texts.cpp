/*
 * Collects the text of each activity log entry, in the order Entries gives.
 */
#include "support/log_texts.h"

#include "settings/activity_log.h"

QStringList LogTexts(const TActivityLog& Log) {
    QStringList Texts;
    for (const auto& Entry : Log.Entries())
        Texts.append(Entry.Text);
    return Texts;
}
