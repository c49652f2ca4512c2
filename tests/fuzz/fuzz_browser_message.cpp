// What a browser extension may send the native host, as any bytes: the frames of a stream, and
// each message's checks.
#include "app/browser_report.h"

#include <QBuffer>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    QByteArray Bytes(reinterpret_cast<const char*>(Data), qsizetype(Size));
    TBrowserReport Report;
    ParseBrowserReport(Bytes, Report);
    QBuffer Stream(&Bytes);
    Stream.open(QIODevice::ReadOnly);
    QByteArray Message;
    while (ReadBrowserFrame(Stream, Message) == TFrameRead::Message)
        ParseBrowserReport(Message, Report);
    return 0;
}
