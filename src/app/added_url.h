#pragma once

#include "detection/media.h"

#include <optional>

// A media for a URL given by hand (typed, pasted, dropped, or passed to "corvela URL"): named
// after the URL's last part (escapes decoded), or after Name when one is given, and saved in
// Folder. The length and type come with the download's first answer. Nothing, and Why, for
// what is not an http or https URL with a host.
std::optional<TMedia> MediaForUrl(const QString& Url, const QString& Folder, const QString& Name,
                                  QString* Why);

// The http and https URLs of a text (a paste, a drop), one per line or separated by blanks.
QStringList UrlsIn(const QString& Text);
