#pragma once

#include <QIcon>

// The program's pictures, drawn as SVG and rendered here, so that no image plug-in is needed.

// The program's own icon.
QIcon ProgramIcon();
// The popup's pictures: "info", "close", "download-now".
QIcon PopupImage(const char* Name);

// PngImageListMain, by position: 0 detection on, 1 download manager, 2 exit, 4 help, 6 settings,
// 7 detection off, 8 check for update, 9 web site. Other positions give an empty icon.
QIcon MainImage(int Index);

// ImageListDL, by position: 6 pause, 7 resume, 10 delete, 12 open folder, 13 open file.
QIcon DownloadImage(int Index);
