// Completed records: any file is read or refused; and every record written from texts the
// detection makes reads back to the same texts. The input is [URL length: 2][URL bytes]
// [name length: 2][name bytes][extension length: 1][extension bytes], lengths cut at the end.
#include "common/header_text.h"
#include "common/safe_file_name.h"
#include "downloads/completed_store.h"
#include "fuzz_support.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    ReadCompletedXml(FuzzFile("any.xml", Data, Size));

    TFuzzInput In(Data, Size);
    TMedia Media;
    Media.Url = UrlTextFromWire(In.Piece(In.Short()));
    Media.FileName = SafeFileNamePart(TextFromWire(In.Piece(In.Short())));
    Media.Ext = SafeFileNamePart(TextFromWire(In.Piece(In.Byte())));
    Media.DestFile = QStringLiteral("/dl/") + Media.FileName + u'.' + Media.Ext;
    const auto Xml = CompletedXml(Media, QDateTime(QDate(2026, 12, 8), QTime(14, 30, 5)));
    if (!Xml)
        std::abort(); // the detection's texts must always be storable
    const QString Written = FuzzFile(
        "record.xml", reinterpret_cast<const uint8_t*>(Xml->constData()), size_t(Xml->size()));
    const auto Record = ReadCompletedXml(Written);
    if (!Record || Record->Url != Media.Url || Record->Name != Media.FileName + u'.' + Media.Ext ||
        Record->Location != Media.DestFile)
        std::abort(); // written, but not read back the same
    return 0;
}
