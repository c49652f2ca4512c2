#pragma once

#include <QString>

// What the browser sent when it fetched a media, sent again with its download so that media
// bound to a session download as the browser fetched them. Held in memory only: never logged,
// never stored.
struct TBrowserSession {
    QString Referer;
    QString UserAgent;
    QString Cookies; // a Cookie header's value: "name=value; other=value"

    bool IsEmpty() const { return Referer.isEmpty() && UserAgent.isEmpty() && Cookies.isEmpty(); }
};
