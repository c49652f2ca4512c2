// The update file's text of any content, against the program's version.
#include "app/updater.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    static TUpdater Updater(QString{});
    Updater.Content = QString::fromLatin1(reinterpret_cast<const char*>(Data), qsizetype(Size));
    Updater.Compare();
    return 0;
}
