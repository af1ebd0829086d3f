// Network and disk rates from cumulative counters.
#include <chrono>

#include <gtest/gtest.h>

#include "data/rates.hpp"

namespace velto {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Interfaces = std::vector<platform::InterfaceCounters>;
using Volumes = std::vector<platform::VolumeCounters>;

const Clock::time_point kRatesStart = Clock::time_point(10h);

TEST(NetworkRates, FirstCycleIsZeroThenDeltasOverElapsed)
{
    CounterHistory history;
    NetworkStats first = collect_interfaces(history, Interfaces{{"eth0", 1000, 50}, {"wlan0", 7, 7}}, kRatesStart);
    ASSERT_EQ(first.interfaces.size(), 2u);
    EXPECT_EQ(first.interfaces[0].rx_bytes_per_sec, 0.0);
    EXPECT_FALSE(first.sampled) << "no earlier reading: the zeros are no rates";
    EXPECT_EQ(history.names, (std::vector<std::string>{"eth0", "wlan0"}));
    EXPECT_EQ(history.in_totals, (std::vector<std::uint64_t>{1000, 7}));

    // 1000 -> 251000 over 2.5 s; wlan0's counter went back (reset) and is 0.
    NetworkStats second = collect_interfaces(
        history, Interfaces{{"wlan0", 3, 9}, {"eth0", 251000, 50}, {"new", 99, 99}}, kRatesStart + 2500ms);
    ASSERT_EQ(second.interfaces.size(), 3u);
    EXPECT_TRUE(second.sampled);
    EXPECT_EQ(second.interfaces[0].name, "eth0");
    EXPECT_DOUBLE_EQ(second.interfaces[0].rx_bytes_per_sec, 100000.0);
    EXPECT_EQ(second.interfaces[1].name, "wlan0");
    EXPECT_EQ(second.interfaces[1].rx_bytes_per_sec, 0.0);
    EXPECT_DOUBLE_EQ(second.interfaces[1].tx_bytes_per_sec, 0.8);
    EXPECT_EQ(second.interfaces[2].rx_bytes_per_sec, 0.0); // new name
    EXPECT_EQ(history.in_totals, (std::vector<std::uint64_t>{3, 251000, 99}));
}

TEST(NetworkRates, FailedTableKeepsHistorySoTheNextReadingSpansBothCycles)
{
    CounterHistory history;
    collect_interfaces(history, Interfaces{{"eth0", 0, 0}}, kRatesStart);
    NetworkStats failed = collect_interfaces(history, std::nullopt, kRatesStart + 1s);
    EXPECT_TRUE(failed.interfaces.empty());
    EXPECT_EQ(history.taken_at, kRatesStart);
    NetworkStats next = collect_interfaces(history, Interfaces{{"eth0", 4000, 2000}}, kRatesStart + 2s);
    EXPECT_DOUBLE_EQ(next.interfaces[0].rx_bytes_per_sec, 2000.0);
    EXPECT_DOUBLE_EQ(next.interfaces[0].tx_bytes_per_sec, 1000.0);
}

TEST(NetworkRates, EqualNamesAreAllKeptAndMeasuredAgainstTheFirstOfThatName)
{
    CounterHistory history;
    collect_interfaces(history, Interfaces{{"nic", 100, 0}, {"nic", 500, 0}}, kRatesStart);
    NetworkStats stats = collect_interfaces(history, Interfaces{{"nic", 300, 0}, {"nic", 600, 0}}, kRatesStart + 1s);
    ASSERT_EQ(stats.interfaces.size(), 2u);
    EXPECT_DOUBLE_EQ(stats.interfaces[0].rx_bytes_per_sec, 500.0);
    EXPECT_DOUBLE_EQ(stats.interfaces[1].rx_bytes_per_sec, 200.0);

    // The same instant twice measures nothing: 0, not an infinite rate.
    NetworkStats same = collect_interfaces(history, Interfaces{{"nic", 900, 0}}, kRatesStart + 1s);
    EXPECT_EQ(same.interfaces[0].rx_bytes_per_sec, 0.0);
}

TEST(DiskRates, FirstNameWinsTotalsAddUpAndHistoryIsAlwaysReplaced)
{
    CounterHistory history;
    DiskStats first =
        collect_disks(history, Volumes{{"System", 1000, 1000}, {"/home", 0, 0}, {"System", 5, 5}}, kRatesStart);
    EXPECT_EQ(first.devices.size(), 2u);
    EXPECT_EQ(first.total_read_bytes_per_sec, 0.0);
    EXPECT_EQ(history.names, (std::vector<std::string>{"System", "/home"}));

    DiskStats second =
        collect_disks(history, Volumes{{"System", 3000, 1000}, {"/home", 0, 4000}, {"System", 0, 0}, {"bad\xff", 1, 1}},
                      kRatesStart + 2s);
    ASSERT_EQ(second.devices.size(), 3u);
    // /home (0 + 2000) sorts before System (1000 + 0); the new device stays last.
    EXPECT_EQ(second.devices[0].name, "/home");
    EXPECT_DOUBLE_EQ(second.devices[0].write_bytes_per_sec, 2000.0);
    EXPECT_EQ(second.devices[1].name, "System");
    EXPECT_DOUBLE_EQ(second.devices[1].read_bytes_per_sec, 1000.0);
    EXPECT_EQ(second.devices[2].name, "bad\xEF\xBF\xBD");
    EXPECT_DOUBLE_EQ(second.total_read_bytes_per_sec, 1000.0);
    EXPECT_DOUBLE_EQ(second.total_write_bytes_per_sec, 2000.0);

    DiskStats empty = collect_disks(history, Volumes{}, kRatesStart + 3s);
    EXPECT_TRUE(empty.devices.empty());
    EXPECT_TRUE(history.names.empty());
    EXPECT_EQ(history.taken_at, kRatesStart + 3s);
}

TEST(Rates, SortIsStableForEqualSums)
{
    std::vector<DiskDeviceStats> devices = {{"a", 1, 1}, {"b", 0, 3}, {"c", 2, 0}, {"d", 0, 0}, {"e", 2, 0}};
    sort_by_total_rate(devices);
    std::string order;
    for (const auto& d : devices) order += d.name;
    EXPECT_EQ(order, "baced");
}

} // namespace
} // namespace velto
