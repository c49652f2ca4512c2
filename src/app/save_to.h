#pragma once

#include "detection/media.h"

// The media as the save-to dialog hands it to the download: named as the person typed it, to be
// saved in Folder (the platform's separator added when missing) under that name, made safe, and
// the media's own extension. The download still keeps to its rules: no existing file is replaced.
TMedia ChosenDownload(TMedia Media, const QString& Folder, const QString& FileName);
