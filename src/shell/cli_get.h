#pragma once

#include <QStringList>

// "corvela-cli get": downloads one URL with the multi-part engine; Ctrl+C pauses into a state
// file beside the output, and the same command resumes from it.
int RunGet(const QStringList& Arguments);
