#pragma once

#include "detection/media.h"

// The media as the save-to dialog hands it to the download: named as the person typed it, to be
// saved in Folder (the platform's separator added when missing) under that name, made safe, and
// the media's own extension. The download still keeps to its rules: no existing file is replaced.
// For a stream, Quality is the index of the quality chosen among QualityChoices.
TMedia ChosenDownload(TMedia Media, const QString& Folder, const QString& FileName,
                      int Quality = 0);

// The qualities a stream offers, as the dialog lists them (the best first); none for a file.
QStringList QualityChoices(const TMedia& Media);
