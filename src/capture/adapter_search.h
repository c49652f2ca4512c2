#pragma once

#include "capture/snoop_my_network.h"

class TActivityLog;
class TSettings;

// Walks the capture devices and returns the index of the first one whose IPv4 address is
// OwnIP, or -1; a found index is stored in Settings.AdapterIndex. Each device examined is logged
// with its address; any failure is logged as "Exception: GetAdaptaterIndex".
int GetAdaptaterIndex(const QString& OwnIP, TSettings& Settings, TActivityLog& Log,
                      const TSnoopMyNetwork::TAdapterTable& Table = GetAdaptersInfo);
