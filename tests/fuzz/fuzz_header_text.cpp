// The header and URL helpers on any bytes.
#include "common/header_text.h"
#include "common/safe_file_name.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const QByteArrayView Bytes(reinterpret_cast<const char*>(Data), qsizetype(Size));
    const QList<QByteArrayView> Lines = SplitLines(Bytes);
    GetHeaderValue("Content-Type", Lines, ':');
    GetHeaderValue("Host", Lines, ':');
    if (!Lines.isEmpty())
        GetRequestPath(Lines.first());
    const QString Url = UrlTextFromWire(Bytes);
    GetUrlFileName(Url);
    RemoveFileExt(ExtractFileExt(Url));
    SafeFileNamePart(TextFromWire(Bytes));
    AsciiUpper(Url);
    return 0;
}
