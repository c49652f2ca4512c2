#pragma once

#include "detection/browser_session.h"

#include <QString>

// A response that the browser saw and reports, with what the browser would send to fetch it
// again. Cookies are held in memory only.
struct TReportedResponse {
    QString Url;
    int Status = 0;
    QString ContentType;
    qint64 ContentLength = -1; // -1: the response did not say
    QString ContentDisposition;
    QString PageUrl;
    QString PageTitle; // the tab's title, when the browser gave it
    TBrowserSession Session;
};
