// The header and URL helpers on any bytes.
#include "common/content_disposition.h"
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
    DecodePercentEscapes(Url);
    RemoveFileExt(ExtractFileExt(Url));
    SafeFileNamePart(TextFromWire(Bytes));
    AsciiUpper(Url);
    // A server's name for the file never keeps a folder.
    const QString Named = ContentDispositionFileName(TextFromWire(Bytes));
    if (Named.contains(u'/') || Named.contains(u'\\'))
        __builtin_trap();
    return 0;
}
