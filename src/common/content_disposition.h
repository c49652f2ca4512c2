#pragma once

#include <QString>

// The file name a Content-Disposition header gives ("attachment; filename=\"a.mp4\"", or the
// extended "filename*=UTF-8''a%20b.mp4", which wins when both are there), without any folder
// part the sender put in front of it. Empty when the header names no file. The caller still makes
// the name safe for the file system.
QString ContentDispositionFileName(const QString& Header);
