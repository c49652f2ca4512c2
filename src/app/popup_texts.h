#pragma once

#include <QString>

struct TMedia;

// The texts of the media popup, built here so that the command line and the tests reach them.

// "Unknown" for a size of 0 or below, else "%.1f MB" (1 MB = 1024 × 1000 bytes) in the user's
// locale.
QString SizeText(qint64 Size);

// The popup's "File information": host, file name, size, type and extension, one per line,
// the lines separated by a carriage return.
QString FileInformation(const TMedia& Media);

// The preview movie for a media URL: the program's folder with its trailing separator, then
// "/flv_player_lite.swf?VideoPath=" and the URL (backslashes made slashes) encoded for a query
// string: A-Z a-z 0-9 * @ . _ - $ ! ' ( ) kept, a blank as "+", every other byte as "%XX".
QString PreviewMovie(const QString& ProgramFolder, const QString& Url);

// The URL a preview movie carries in its VideoPath; empty when it carries none.
QString VideoPathOf(const QString& Movie);
