// formats.ini of any content.
#include "fuzz_support.h"
#include "settings/settings.h"

// Built once per process on an empty store file, so every input's formats load into this one
// object.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    static TSettings Settings([](const QString&) {}, {FuzzFile("store.ini", nullptr, 0), {}, {}});
    Settings.LoadFormats(FuzzFile("formats.ini", Data, Size));
    return 0;
}
