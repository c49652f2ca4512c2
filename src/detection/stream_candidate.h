#pragma once

#include "detection/browser_session.h"
#include "streams/stream_info.h"

#include <QByteArray>
#include <QString>

// A playlist or manifest response that the detection saw: what is needed to read it again, and
// the body that came with it, for when it cannot be.
struct TStreamCandidate {
    QString Url;
    TStreamInfo::TKind Kind = TStreamInfo::skHls;
    // The request's own Referer, User-Agent and cookies (from the wire, or the browser's).
    TBrowserSession Session;
    QByteArray CapturedBody; // empty unless the whole body was seen
    bool FromBrowser = false;
    QString PageUrl;
    QString PageTitle;
};
