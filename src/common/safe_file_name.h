#pragma once

#include <QString>

// A piece of a file name made safe for the local file system: path separators, control
// characters and Unicode noncharacters (and, on Windows, the characters it reserves) become "_",
// so that a name taken from the network never leaves the folder it is put in.
QString SafeFileNamePart(const QString& Name);

// The name given to a media whose URL shows no usable name: the local time "yyyy-mm-dd_hh-mm-ss".
QString TimeStampFileName();
