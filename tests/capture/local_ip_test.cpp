/*
 * Checks how GetLocalIP chooses the machine's IPv4 address. Sources fakes the host name, its
 * resolution, the default-route interface and the adapter list, and DefaultRouteInterfaceIn is
 * checked on a route table. The host name's last resolved address is kept unless it is loopback or
 * missing. In that case the address of the default route's interface replaces it, when that
 * interface has one.
 */
#include "capture/local_ip.h"

#include <gtest/gtest.h>

namespace {
TLocalIPSources Sources(QStringList Resolved, QString RouteInterface = QStringLiteral("eth0")) {
    TLocalIPSources S;
    S.HostName = [] { return QStringLiteral("desk"); };
    S.ResolveIPv4 = [Resolved](const QString& Name) {
        return Name == "desk" ? Resolved : QStringList();
    };
    S.DefaultRouteInterface = [RouteInterface] { return RouteInterface; };
    S.Adapters = [] {
        return QList<TAdapterInfo>{{"lo", "127.0.0.1"}, {"wlan0", ""}, {"eth0", "203.0.113.7"}};
    };
    return S;
}

TEST(LocalIP, a_real_address_of_the_host_name_is_kept) {
    EXPECT_EQ(GetLocalIP(Sources({"198.51.100.2"})), "198.51.100.2");
    EXPECT_EQ(GetLocalIP(Sources({"198.51.100.2", "198.51.100.9"})), "198.51.100.9")
        << "the last address of the list";
}

TEST(LocalIP, a_loopback_or_missing_host_address_falls_back_to_the_default_route) {
    EXPECT_EQ(GetLocalIP(Sources({"127.0.1.1"})), "203.0.113.7");
    EXPECT_EQ(GetLocalIP(Sources({"127.0.0.1"})), "203.0.113.7");
    EXPECT_EQ(GetLocalIP(Sources({})), "203.0.113.7");
    EXPECT_EQ(GetLocalIP(Sources({"198.51.100.2", "127.0.1.1"})), "203.0.113.7")
        << "the last address decides";
}

TEST(LocalIP, without_a_usable_default_route_the_host_name_answer_stays) {
    EXPECT_EQ(GetLocalIP(Sources({"127.0.1.1"}, QString())), "127.0.1.1");
    EXPECT_EQ(GetLocalIP(Sources({}, QString())), "");
    EXPECT_EQ(GetLocalIP(Sources({"127.0.1.1"}, QStringLiteral("wlan0"))), "127.0.1.1")
        << "the route's interface has no IPv4 address";
}

TEST(DefaultRoute, the_up_route_with_the_lowest_metric_wins) {
    const QByteArray Table =
        "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
        "wlan0\t00000000\t0101A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
        "eth0\t000200C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n"
        "eth1\t00000000\t010200C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n"
        "eth0\t00000000\t010200C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n";
    // eth1 has the lowest metric, 0, yet is passed over. Of wlan0 at 600 and eth0 at 100, eth0
    // wins.
    EXPECT_EQ(DefaultRouteInterfaceIn(Table), "eth0") << "eth1's route is down";
    // A table with only a header line names no interface.
    EXPECT_EQ(DefaultRouteInterfaceIn("Iface\tDestination\n"), "");
}

TEST(LocalIP, the_system_answer_is_an_address_or_nothing) {
    const QString Own = GetLocalIP();
    if (!Own.isEmpty()) {
        // A dotted IPv4 address has three dots; an empty answer is also accepted.
        EXPECT_EQ(Own.count(u'.'), 3);
    }
}
} // namespace
