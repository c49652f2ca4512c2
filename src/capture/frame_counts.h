#pragma once

#include <QtGlobal>

// A live capture's frame counts, as the library gives them: while it runs and when it is closed.
struct TFrameCounts {
    qint64 Received = 0;
    qint64 DroppedByKernel = 0;
    qint64 DroppedByInterface = 0;
};
