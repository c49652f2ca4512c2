#pragma once

#include "detection/browser_session.h"
#include "settings/supported_formats.h"
#include "streams/stream_info.h"

#include <QString>
#include <memory>

// One detected media file. Every receiver keeps its own copy.
struct TMedia {
    QString Url;      // "http://" + Host + the request path
    QString Host;     // the request's Host header, port included when given
    QString FileName; // without extension
    QString Ext;      // without the dot
    qint64 Size = 0;  // the response's Content-Length; -1 when unknown
    QString DestFile; // set for automatic downloads only
    TSupportedFormats Format;
    // Where the media was seen: in the captured traffic, or reported by the browser on PageUrl.
    enum TOrigin { orCapture, orBrowser } Origin = orCapture;
    QString PageUrl;
    TBrowserSession Session; // empty for captured media, and after a restart
    // Set for a stream (HLS, DASH): what it offers. Size then is an estimate, -1 when unknown.
    std::shared_ptr<const TStreamInfo> Stream;
    int QualityIndex = 0; // the quality of Stream chosen for the download; 0 is the best

    // The file the media gets in Folder: its name and extension there.
    QString DestinationIn(QString Folder) const;
};
