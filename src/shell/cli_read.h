#pragma once

#include <QStringList>

// "corvela-cli read": the detection over a capture file. Standard output carries exactly the
// "Media detected" lines, in order; everything else goes to standard error.
int RunRead(const QStringList& Arguments);
