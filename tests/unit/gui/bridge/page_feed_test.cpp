// The page's feed: nothing for a hidden window's page, the histories it
// would have kept, and one catch-up event on show.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "bridge/forwarder.hpp"
#include "bridge/page_feed.hpp"

namespace velto::gui {
namespace {

// Each derived field gets its own factor of the load (memory half, disk read ten times, disk write
// twenty times), so a history point shows which field fed which value; sample(40) gives disk 400
// and 800.
Snapshot sample(float load)
{
    Snapshot s;
    s.hostname = "host";
    s.cpu.total_load = load;
    s.memory.used_percent = load / 2;
    s.disk.total_read_bytes_per_sec = load * 10;
    s.disk.total_write_bytes_per_sec = load * 20;
    return s;
}

// Pulls the CPU load from each point in order, so a history can be compared against a plain list
// of the loads offered.
std::vector<float> loads_of(const std::deque<PageHistoryPoint>& points)
{
    std::vector<float> loads;
    for (const auto& p : points) loads.push_back(p.cpu_load);
    return loads;
}

TEST(PageFeed, ShownWindowGetsEverySnapshotAndNothingIsKept)
{
    PageFeed feed;
    // While shown, offer hands back the snapshot it was given, and nothing goes into the missed
    // record.
    for (float load : {1.0f, 2.0f, 3.0f}) EXPECT_EQ(feed.offer(sample(load)).value().cpu.total_load, load);
    EXPECT_TRUE(feed.missed().empty());
    EXPECT_EQ(feed.show(), std::nullopt);
}

TEST(PageFeed, HiddenWindowKeepsThePointsBeforeTheLatestUpToTheChartLength)
{
    // Missed snapshots 1..n; the catch-up brings n and the points before it,
    // at most the page's history length with n included.
    const struct {
        // Snapshots offered after hide, numbered 1 to this count with the load equal to the
        // number.
        int hidden_samples;
        std::vector<float> expected_missed_front;
        std::size_t expected_missed;
    } cases[] = {
        {0, {}, 0},
        {1, {}, 0},
        {2, {1.0f}, 1},
        {60, {1.0f, 2.0f}, 59},
        {61, {2.0f, 3.0f}, 59},
        {200, {141.0f, 142.0f}, 59},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hidden_samples);
        PageFeed feed;
        // A feed starts shown, so this snapshot goes through and is never recorded.
        EXPECT_TRUE(feed.offer(sample(0.5f)).has_value());
        feed.hide();
        EXPECT_FALSE(feed.shown());
        // A hidden feed returns nothing for every offer.
        for (int i = 1; i <= c.hidden_samples; ++i) EXPECT_FALSE(feed.offer(sample(static_cast<float>(i))).has_value());
        const auto missed = feed.missed();
        ASSERT_EQ(missed.size(), c.expected_missed);
        const auto loads = loads_of(missed);
        for (std::size_t i = 0; i < c.expected_missed_front.size(); ++i)
            EXPECT_EQ(loads[i], c.expected_missed_front[i]);
        if (!missed.empty()) {
            // The last missed point is the one before the latest, because the latest travels as
            // the catch-up's own snapshot.
            EXPECT_EQ(loads.back(), static_cast<float>(c.hidden_samples - 1));
        }

        const auto payload = feed.show();
        EXPECT_TRUE(feed.shown());
        // Hiding alone owes the page nothing: with no snapshot offered while hidden, show still
        // returns no payload.
        if (c.hidden_samples == 0) {
            EXPECT_EQ(payload, std::nullopt);
            continue;
        }
        ASSERT_TRUE(payload.has_value());
        const auto json = nlohmann::json::parse(*payload);
        // The top level of the payload is snapshot n itself, not one of the missed points.
        EXPECT_EQ(json["cpu"]["total_load"].get<float>(), static_cast<float>(c.hidden_samples));
        ASSERT_EQ(json["missed"].size(), c.expected_missed);
        if (!missed.empty()) {
            EXPECT_EQ(json["missed"].back()["cpu"].get<float>(), loads.back());
        }
        // Delivered once: the next show owes nothing and snapshots flow again.
        EXPECT_TRUE(feed.missed().empty());
        EXPECT_EQ(feed.show(), std::nullopt);
        // Offers are passed through again once the feed is shown.
        EXPECT_TRUE(feed.offer(sample(7.0f)).has_value());
    }
}

TEST(PageFeed, HidingAgainStartsAFreshRecord)
{
    PageFeed feed;
    feed.hide();
    // Three snapshots while hidden, delivered by the show below; they must not leak into the next
    // hidden spell.
    for (float load : {1.0f, 2.0f, 3.0f}) feed.offer(sample(load));
    ASSERT_TRUE(feed.show());
    // Snapshot 4 arrives while shown, so it is not recorded either.
    EXPECT_TRUE(feed.offer(sample(4.0f)).has_value());
    feed.hide();
    for (float load : {5.0f, 6.0f}) feed.offer(sample(load));
    // Only the second hidden spell counts: 5 is kept as a point and 6 is the latest.
    EXPECT_EQ(loads_of(feed.missed()), (std::vector<float>{5.0f}));
}

TEST(PageFeed, PointHoldsWhatThePagesChartsKeep)
{
    Snapshot s = sample(40.0f);
    s.memory.used_percent = 62.5f;
    // Each interface's two rates are summed across all interfaces: 100 + 0.5 + 0 = 100.5 and 10 +
    // 2.25 + 0 = 12.25, including the loopback.
    s.network.interfaces = {{"eth0", 100.0, 10.0}, {"wlan0", 0.5, 2.25}, {"lo", 0.0, 0.0}};
    s.gpus.resize(2);
    s.gpus[0].utilization = 80.0f;
    s.gpus[1].utilization = 3.5f;
    const PageHistoryPoint point = page_history_point(s);
    EXPECT_EQ(point, (PageHistoryPoint{40.0f, 62.5f, 100.5, 12.25, 400.0, 800.0, {80.0f, 3.5f}}));
    // A default snapshot maps to a default point.
    EXPECT_EQ(page_history_point(Snapshot{}), PageHistoryPoint{});
}

TEST(PageFeed, CatchUpIsThePageSnapshotWithTheMissedPointsAdded)
{
    Snapshot latest = sample(9.0f);
    latest.plugins = {PluginStatus{"fan", "Fan curve", std::nullopt, PluginState::Running}};
    const std::deque<PageHistoryPoint> missed = {
        {1.0f, 2.0f, 3.0, 4.0, 5.0, 6.0, {}},
        {7.5f, 8.0f, 9.0, 10.0, 11.0, 12.0, {50.0f, 25.0f}},
    };
    const auto json = nlohmann::json::parse(page_catch_up_json(latest, missed));
    EXPECT_EQ(json["hostname"], "host");
    // Plugins reach the page as name and state only; the "fan" entry and the empty optional are
    // left out.
    EXPECT_EQ(json["plugins"], nlohmann::json::parse(R"([{"name":"Fan curve","state":"running"}])"));
    EXPECT_EQ(json["missed"], nlohmann::json::parse(R"([
        {"cpu":1.0,"memory":2.0,"net_down":3.0,"net_up":4.0,"disk_read":5.0,"disk_write":6.0,"gpus":[]},
        {"cpu":7.5,"memory":8.0,"net_down":9.0,"net_up":10.0,"disk_read":11.0,"disk_write":12.0,"gpus":[50.0,25.0]}
    ])"));
    // With nothing missed, "missed" is still present, as an empty array.
    EXPECT_EQ(nlohmann::json::parse(page_catch_up_json(latest, {}))["missed"], nlohmann::json::array());
}

// The feed keeps as many points as the page's charts hold.
TEST(PageFeed, HistoryLengthIsThePagesOwn)
{
    // The page's chart length is read from its own script, so the two lengths cannot drift apart
    // unnoticed; if the file is missing the text is empty and the search below fails.
    std::ifstream in(std::filesystem::path(VELTO_TEST_SOURCE_DIR) / ".." / "gui" / "frontend" / "scripts" / "state.js");
    std::stringstream page;
    page << in.rdbuf();
    std::smatch m;
    const std::string text = page.str();
    // Captures the number in the script's LEN declaration.
    ASSERT_TRUE(std::regex_search(text, m, std::regex(R"(const LEN = (\d+);)")));
    EXPECT_EQ(std::stoul(m[1]), kPageHistoryLength);
}

// A shown window's page gets every snapshot, a hidden one's none; the tray
// goes on drawing either way, and the latest snapshot stays current for the
// commands (kept by moving it once the page has its text).
TEST(Forwarder, ShownWindowGetsEverySnapshotAndHiddenOneNoneButTheTrayDraws)
{
    const struct {
        bool hidden;
        std::vector<float> emitted;
        std::vector<float> missed;
    } cases[] = {
        {false, {1.0f, 2.0f, 3.0f}, {}},
        {true, {}, {1.0f, 2.0f}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.hidden ? "hidden" : "shown");
        auto [tx, rx] = make_channel<Snapshot>();
        auto latest = std::make_shared<Guarded<Snapshot>>(Snapshot{});
        auto settings = std::make_shared<Guarded<UserSettings>>(UserSettings{});
        auto feed = std::make_shared<PageFeed>();
        // Hidden before any snapshot is sent, so the whole run happens with the window hidden.
        if (c.hidden) feed->hide();
        for (float load : {1.0f, 2.0f, 3.0f}) tx.send(sample(load));
        {
            // Dropping the only sender leaves the channel with nothing more to come, so
            // forward_snapshots, which runs on this thread, can return after the three queued
            // snapshots.
            auto sender = std::move(tx);
        }
        std::vector<float> emitted;
        std::vector<float> drawn;
        // The first callback stands for the page and gets JSON text; the second stands for the
        // tray and gets the snapshot with the settings.
        forward_snapshots({std::move(rx), latest, settings, feed,
                           [&](std::string json) {
                               emitted.push_back(nlohmann::json::parse(json)["cpu"]["total_load"].get<float>());
                           },
                           [&](const Snapshot& s, const UserSettings&) { drawn.push_back(s.cpu.total_load); }});
        EXPECT_EQ(emitted, c.emitted);
        // The tray is drawn for every snapshot, shown or hidden.
        EXPECT_EQ(drawn, (std::vector<float>{1.0f, 2.0f, 3.0f}));
        EXPECT_EQ(latest->copy().cpu.total_load, 3.0f);
        // The hostname checks that the whole latest snapshot is stored, not just its load.
        EXPECT_EQ(latest->copy().hostname, "host");
        // When hidden, 1 and 2 become points and 3 is held as the latest for the catch-up.
        EXPECT_EQ(loads_of(feed->missed()), c.missed);
    }
}

} // namespace
} // namespace velto::gui
