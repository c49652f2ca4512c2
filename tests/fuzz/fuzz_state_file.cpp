// A state file of any content: refused with a reason, or read into parts that the resume can
// trust (every check of the reader holds, and no sum overflows); the media it names, written
// again, reads back to the same texts.
#include "downloads/download_errors.h"
#include "downloads/download_state_file.h"
#include "fuzz_support.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
    const QString File = FuzzFile("state.Status", Data, Size);
    try {
        const TDownloadState State = LoadDownloadState(File);
        qint64 Total = 0;
        for (const TPartState& Part : State.Parts) {
            const qint64 Length = PartLength(Part, State.ContentLength);
            if (Part.DataCount < 0 || (Length >= 0 && Part.DataCount > Length))
                std::abort(); // the reader let through a part that holds more than its range
            Total += Part.DataCount;
            PartFinished(Part, State.ContentLength);
        }
        if (State.ContentLength >= 0 && Total > State.ContentLength)
            std::abort();
    } catch (const EStateFileError&) {
    }
    if (const auto Media = LoadStateMedia(File)) {
        const QString Again = FuzzFile("again.Status", nullptr, 0);
        SaveStateMedia(Again, *Media);
        const auto Back = LoadStateMedia(Again);
        if (!Back || Back->Url != Media->Url || Back->DestFile != Media->DestFile ||
            Back->FileName != Media->FileName || Back->Host != Media->Host ||
            Back->Ext != Media->Ext || Back->Size != Media->Size ||
            Back->Format.Desc != Media->Format.Desc)
            std::abort(); // a media the program wrote would not be listed as it was
    }
    return 0;
}
