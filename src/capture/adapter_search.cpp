/*
 * Finds the capture device whose IPv4 address is OwnIP, using TSnoopMyNetwork over the given
 * adapter table. Selecting each index in turn makes AdapterDescription and StrIP report that
 * device, and the first match ends the walk.
 */
#include "capture/adapter_search.h"

#include "settings/activity_log.h"
#include "settings/settings.h"

int GetAdaptaterIndex(const QString& OwnIP, TSettings& Settings, TActivityLog& Log,
                      const TSnoopMyNetwork::TAdapterTable& Table) {
    int Result = -1;
    try {
        TSnoopMyNetwork Network(nullptr, Table);
        // A null description list counts as no devices: the result stays -1 and Settings keeps its
        // index.
        const qsizetype Count =
            Network.AdapterDescriptions() ? Network.AdapterDescriptions()->size() : 0;
        for (int I = 0; I < Count; ++I) {
            Network.SetAdapterIndex(I);
            Log.AddLog(Network.AdapterDescription() + QStringLiteral(" : ") + Network.StrIP(),
                       lkInfo);
            if (Network.StrIP() == OwnIP) {
                Result = I;
                break;
            }
        }
        if (Result != -1)
            Settings.AdapterIndex = Result;
    } catch (...) {
        Log.AddLog(QStringLiteral("Exception: GetAdaptaterIndex"), lkError);
    }
    return Result;
}
