// The settings store (the INI file that stands in for the registry) of any content.
#include "fuzz_support.h"
#include "settings/settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    TSettings Settings([](const QString&) {}, {FuzzFile("store.ini", Data, Size), {}, {}});
    Settings.SetIgnoredExtensions(Settings.IgnoredExtensions);
    return 0;
}
