/*
 * Tests GetAdaptaterIndex and TSnoopMyNetwork against this machine's real capture device names,
 * with the address table swapped for a made-up one. The fixture reads the device names once and
 * builds the settings and activity log each call writes into. Table wraps a fixed list in a
 * callable that counts its reads, so the tests can see how often the table was consulted. Tests
 * that need more devices than the machine has are skipped.
 */
#include "capture/adapter_search.h"
#include "settings/activity_log.h"
#include "support/log_texts.h"
#include "support/recording_ui.h"
#include "support/temp_places.h"

#include <gtest/gtest.h>

namespace {
// The search over this machine's real capture devices, with their addresses made up.
class AdapterSearch : public testing::Test {
protected:
    AdapterSearch() : Settings(UI.Messenger(), Temp.Places()) { Names = TSnoop().AdapterNames(); }
    // The returned callable captures this, so it must not outlive the fixture; each call adds one
    // to TableReads and hands out the same list.
    TSnoopMyNetwork::TAdapterTable Table(QList<TAdapterInfo> Infos) {
        return [this, Infos] {
            ++TableReads;
            return Infos;
        };
    }
    QStringList LogTexts() const { return ::LogTexts(Log); }

    TTempPlaces Temp;
    TRecordingUI UI;
    TSettings Settings;
    TActivityLog Log;
    QStringList Names;
    int TableReads = 0;
};

TEST_F(AdapterSearch, finds_the_first_device_carrying_the_own_address) {
    if (Names.size() < 3)
        GTEST_SKIP() << "needs three capture devices, this machine has " << Names.size();
    const int Found = GetAdaptaterIndex(
        "198.51.100.2", Settings, Log,
        Table({{Names[2], "198.51.100.2"}, {Names[1], "198.51.100.2"}, {"other", "198.51.100.2"}}));
    // Names[2] comes first in the table, but the search walks devices in index order, so device 1
    // is found before device 2.
    EXPECT_EQ(Found, 1) << "two devices with the address: the lower index wins";
    EXPECT_EQ(Settings.AdapterIndex, 1);
    const TSnoop Devices;
    EXPECT_EQ(LogTexts(), (QStringList{Devices.AdapterDescriptions()[0] + " : 0.0.0.0",
                                       Devices.AdapterDescriptions()[1] + " : 198.51.100.2"}));
    for (const auto& Entry : Log.Entries())
        EXPECT_EQ(Entry.Kind, lkInfo);
}

TEST_F(AdapterSearch, no_match_logs_every_device_and_leaves_the_setting) {
    Settings.AdapterIndex = -1;
    EXPECT_EQ(GetAdaptaterIndex("198.51.100.2", Settings, Log, Table({})), -1);
    EXPECT_EQ(Settings.AdapterIndex, -1);
    EXPECT_EQ(Log.Entries().size(), Names.size());
    for (const QString& Line : LogTexts())
        EXPECT_TRUE(Line.endsWith(" : 0.0.0.0")) << Line.toStdString();
}

TEST_F(AdapterSearch, a_failure_inside_is_logged) {
    const auto Failing = [](void) -> QList<TAdapterInfo> { throw std::runtime_error("no table"); };
    Settings.AdapterIndex = -1;
    const int Found = GetAdaptaterIndex("198.51.100.2", Settings, Log, Failing);
    EXPECT_EQ(Found, -1);
    // The exception line is checked only when the machine has capture devices.
    if (!Names.isEmpty()) {
        EXPECT_EQ(LogTexts().last(), "Exception: GetAdaptaterIndex");
    }
}

TEST_F(AdapterSearch, selecting_the_same_device_again_does_not_refresh) {
    if (Names.isEmpty())
        GTEST_SKIP() << "no capture device";
    TSnoopMyNetwork Network(nullptr, Table({{Names[0], "203.0.113.9"}}));
    // Reads made while the object was built are counted here, so the checks below see only those
    // caused by SetAdapterIndex.
    const int AtCreation = TableReads;
    Network.SetAdapterIndex(0);
    EXPECT_EQ(Network.StrIP(), "203.0.113.9");
    EXPECT_EQ(TableReads, AtCreation + 1);
    Network.IPAddress = 0;
    Network.SetAdapterIndex(0);
    EXPECT_EQ(TableReads, AtCreation + 1);
    EXPECT_EQ(Network.StrIP(), "0.0.0.0");
    // An index past the last device leaves no selection, so the index reads -1.
    Network.SetAdapterIndex(int(Names.size()) + 5);
    EXPECT_EQ(Network.AdapterIndex(), -1);
    EXPECT_EQ(Network.StrIP(), "0.0.0.0");
}
} // namespace
