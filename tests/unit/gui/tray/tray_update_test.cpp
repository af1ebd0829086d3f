/*
 * Checks update_tray_target, which takes one snapshot of loads plus the user's settings and tells
 * a TrayTarget what to show: a chart picture, a tooltip and a title. FakeTray records each call in
 * order. The TrayUpdate fixture keeps one TrayRecords across calls, so the tests see what carries
 * over between calls: the last 32 clamped CPU samples, the mode, and when the picture was last
 * drawn. Time comes from a function that reads the fixture's now, so the tests move the clock by
 * hand. Smaller tests pin down tray_mode and rounded_load, whose rounding the texts show.
 */
#include <gtest/gtest.h>

#include <gmock/gmock.h>

#include <chrono>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "core/log.hpp"
#include "tray/tray_update.hpp"

namespace velto::gui {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using Clock = TrayRecords::Clock;

// What the tray was asked to do, in order.
struct FakeTray final : TrayTarget {
    std::vector<std::string> calls;
    std::vector<TrayPicture> pictures;
    // When set, set_picture still records the call and the picture, but answers an error.
    bool picture_fails = false;

    Status set_picture(const TrayPicture& picture) override
    {
        calls.push_back("picture");
        pictures.push_back(picture);
        if (picture_fails) return Error("no such icon");
        return {};
    }
    Status set_tooltip(const std::string& text) override
    {
        calls.push_back("tooltip " + text);
        return {};
    }
    Status set_title(const std::string& text) override
    {
        calls.push_back("title " + text);
        return {};
    }
    // Hands back the calls so far and empties the list, so the next check sees only what came
    // after.
    std::vector<std::string> take() { return std::exchange(calls, {}); }
};

// A snapshot with only the CPU load set and one GPU per entry in gpus; everything else keeps its
// default.
Snapshot snapshot(float cpu, std::vector<float> gpus = {})
{
    Snapshot s;
    s.cpu.total_load = cpu;
    for (float load : gpus) s.gpus.push_back(GpuStats{.name = "gpu", .utilization = load});
    return s;
}

UserSettings settings(std::string mode, bool show_text = true)
{
    UserSettings s;
    s.tray_display_mode = std::move(mode);
    s.tray_show_text = show_text;
    return s;
}

class TrayUpdate : public ::testing::Test {
protected:
    void update(float cpu, const UserSettings& with, std::vector<float> gpus = {})
    {
        // now is read at each call, so a test moves time by assigning to it between calls.
        update_tray_target(tray, records, snapshot(cpu, std::move(gpus)), with, [this] { return now; });
    }

    FakeTray tray;
    TrayRecords records;
    Clock::time_point now = Clock::time_point() + 1h;
};

TEST_F(TrayUpdate, FirstCallDrawsItsSampleAndReplacesTheInstallationTooltip)
{
    update(37.4f, settings("chart"));
    // The first call sends all three, even in chart mode where the title is empty. 37.4 rounds to
    // 37.
    EXPECT_THAT(tray.take(), ElementsAre("picture", "tooltip Velto \u00b7 CPU 37%", "title "));
    EXPECT_EQ(tray.pictures.back(), render_cpu_chart(std::vector<float>{37.4f}));
}

TEST_F(TrayUpdate, TextsFollowTheRoundedLoadsAndTheMode)
{
    struct Case {
        float cpu;
        std::vector<float> gpus;
        UserSettings settings;
        const char* tooltip;
        const char* title;
    };
    // Only the first GPU reaches the tooltip (12.5 rounds to 13; 90 is never shown). Chart mode
    // leaves the title empty. An unknown mode with show_text on shows the title. A NaN CPU load
    // reads 0. A GPU load of 250 is shown as it is, unclamped.
    const Case cases[] = {
        {49.5f, {12.5f, 90.0f}, settings("chart+text"), "Velto \u00b7 CPU 50% \u00b7 GPU 13%", "CPU 50 GPU 13"},
        {49.5f, {12.5f}, settings("chart"), "Velto \u00b7 CPU 50% \u00b7 GPU 13%", ""},
        {101.2f, {}, settings("text"), "Velto \u00b7 CPU 101%", "CPU 101"},
        {-0.5f, {}, settings("other", true), "Velto \u00b7 CPU -1%", "CPU -1"},
        {std::numeric_limits<float>::quiet_NaN(),
         {250.0f},
         settings("", false),
         "Velto \u00b7 CPU 0% \u00b7 GPU 250%",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tooltip);
        // Fresh records and a fresh tray for each case, so every case is a first call and sends
        // all three.
        TrayRecords fresh;
        FakeTray fake;
        update_tray_target(fake, fresh, snapshot(c.cpu, c.gpus), c.settings, [this] { return now; });
        EXPECT_THAT(fake.calls,
                    ElementsAre("picture", std::string("tooltip ") + c.tooltip, std::string("title ") + c.title));
    }
}

TEST(TrayMode, ExactNamesElseTheShowTextSwitch)
{
    struct Case {
        const char* mode;
        bool show_text;
        TrayMode expected;
    };
    const Case cases[] = {
        {"chart", true, TrayMode::Chart},      {"chart+text", false, TrayMode::ChartText},
        {"text", false, TrayMode::Text},       {"TEXT", true, TrayMode::ChartText},
        {"", false, TrayMode::Chart},          {"Chart", false, TrayMode::Chart},
        {"chart ", true, TrayMode::ChartText},
    };
    // Only exact lower-case names count. Anything else, other case or a trailing space, falls back
    // to show_text: on gives ChartText, off gives Chart.
    for (const auto& c : cases) EXPECT_EQ(tray_mode(settings(c.mode, c.show_text)), c.expected) << '"' << c.mode << '"';
}

TEST(TrayRounding, HalvesAwayFromZeroSaturatingNotANumberZero)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const std::pair<float, std::int32_t> cases[] = {
        {0.5f, 1},           {1.49f, 1},       {2.5f, 3},         {-0.5f, -1},
        {-2.5f, -3},         {99.5f, 100},     {nan, 0},          {1e10f, INT32_MAX},
        {-1e10f, INT32_MIN}, {inf, INT32_MAX}, {-inf, INT32_MIN}, {2147483520.0f, 2147483520},
    };
    for (const auto& [load, expected] : cases) EXPECT_EQ(rounded_load(load), expected) << load;
}

TEST_F(TrayUpdate, RedrawsAtMostOnceASecondInTheSameModeWithEverySampleKept)
{
    const auto mode = settings("chart");
    const auto start = now;
    struct Step {
        std::chrono::milliseconds at;
        bool redraw;
    };
    // The first call redraws for its new mode without starting the throttle,
    // so the second starts it and redraws too.
    const Step steps[] = {{0ms, true},    {100ms, true},  {600ms, false},  {1099ms, false},
                          {1100ms, true}, {500ms, false}, {2099ms, false}, {2100ms, true}};
    std::vector<float> samples;
    float load = 10.0f;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.at.count());
        now = start + step.at;
        load += 7.0f;
        // Every load joins the history even when nothing is drawn, so the next picture shows all
        // of them.
        samples.push_back(load);
        const std::size_t before = tray.pictures.size();
        update(load, mode);
        ASSERT_EQ(tray.pictures.size(), before + (step.redraw ? 1 : 0));
        if (step.redraw) {
            EXPECT_EQ(tray.pictures.back(), render_cpu_chart(samples));
        }
    }
}

// A steady load fills the history with equal samples: the tray keeps the
// picture it shows, but one that failed is drawn again and a new mode redraws.
TEST_F(TrayUpdate, SamplesAlreadyShownAreNotDrawnAgainUnlessThePictureFailed)
{
    const auto mode = settings("chart");
    const auto pictures_after = [&](float load, const UserSettings& with) {
        now += 1s;
        update(load, with);
        return tray.pictures.size();
    };
    // Fills the history with 31 samples of 20 a second apart; each call adds a sample, so each
    // picture differs from the last.
    for (int i = 0; i < 31; ++i) pictures_after(20.0f, mode);
    std::size_t drawn = tray.pictures.size();

    tray.picture_fails = true;
    // The 32nd sample fills the history; set_picture is asked to draw it but fails.
    EXPECT_EQ(pictures_after(20.0f, mode), ++drawn) << "32 samples of 20, not shown yet";
    tray.picture_fails = false;
    EXPECT_EQ(pictures_after(20.0f, mode), ++drawn) << "the same 32 samples, but the last picture failed";
    EXPECT_EQ(tray.pictures.back(), render_cpu_chart(std::vector<float>(32, 20.0f)));
    // The same 32 samples, and the last picture was shown, so set_picture isn't called.
    EXPECT_EQ(pictures_after(20.0f, mode), drawn) << "the tray shows these samples already";
    EXPECT_EQ(pictures_after(20.0f, settings("chart+text")), ++drawn) << "a new mode";
    EXPECT_EQ(pictures_after(20.0f, settings("chart+text")), drawn);
    EXPECT_EQ(pictures_after(25.0f, settings("chart+text")), ++drawn) << "a new sample";
}

TEST_F(TrayUpdate, ModeChangeRedrawsAndRewritesTheTextsEvenWithTheSameLoads)
{
    update(20.0f, settings("chart"));
    tray.take();
    update(20.2f, settings("chart"));
    // No time has passed; 20.2 rounds to 20, so the texts stay as they were.
    EXPECT_THAT(tray.take(), ElementsAre("picture")) << "the throttle's first redraw; texts unchanged";

    // A new mode redraws and sends both texts again, although the rounded load hasn't changed.
    update(20.0f, settings("chart+text"));
    EXPECT_THAT(tray.take(), ElementsAre("picture", "tooltip Velto \u00b7 CPU 20%", "title CPU 20"));
    update(20.0f, settings("text"));
    EXPECT_THAT(tray.take(), ElementsAre("picture", "tooltip Velto \u00b7 CPU 20%", "title CPU 20"));
    update(20.0f, settings("text"));
    // Same mode, same texts and no time passed: nothing is sent at all.
    EXPECT_TRUE(tray.take().empty());
}

TEST_F(TrayUpdate, AGpuWhoseLoadRoundsToZeroKeepsTheTooltipWithoutIt)
{
    update(30.0f, settings("chart+text"));
    // 0.3 rounds to 0, so the GPU stays out of the tooltip, the texts don't change, and only the
    // picture is sent.
    update(30.4f, settings("chart+text"), {0.3f});
    EXPECT_THAT(tray.calls, ElementsAre("picture", "tooltip Velto \u00b7 CPU 30%", "title CPU 30", "picture"));
    // 1.0 rounds to 1, so the GPU now appears in the tooltip.
    update(30.0f, settings("chart+text"), {1.0f});
    EXPECT_THAT(tray.calls, ::testing::Contains("tooltip Velto \u00b7 CPU 30% \u00b7 GPU 1%"));
}

TEST_F(TrayUpdate, HistoryKeepsTheLast32ClampedLoads)
{
    std::vector<float> expected;
    for (int i = 0; i < 40; ++i) {
        // Loads from -20 to 136 in steps of 4, so both ends of the 0 to 100 clamp are crossed.
        const float load = static_cast<float>(i * 4 - 20);
        update(load, settings("chart"));
        expected.push_back(std::clamp(load, 0.0f, 100.0f));
    }
    expected.erase(expected.begin(), expected.end() - 32);
    EXPECT_THAT(records.history(), ElementsAreArray(expected));

    // Five seconds on, so the throttle lets the redraw through. 101.2 is stored as 100 and the
    // oldest sample drops out.
    now += 5s;
    update(101.2f, settings("chart"));
    expected.erase(expected.begin());
    expected.push_back(100.0f);
    EXPECT_THAT(records.history(), ElementsAreArray(expected));
    EXPECT_EQ(tray.pictures.back(), render_cpu_chart(expected));
}

TEST_F(TrayUpdate, AReadingThatIsNoSampleStaysOutOfTheChart)
{
    Snapshot first = snapshot(0.0f);
    // A reading marked as not sampled mustn't enter the history, even though its load is a plain
    // 0.
    first.cpu.sampled = false;
    update_tray_target(tray, records, first, settings("chart"), [this] { return now; });
    EXPECT_TRUE(records.history().empty());
    update(40.0f, settings("chart"));
    EXPECT_THAT(records.history(), ElementsAreArray({40.0f}));
}

TEST_F(TrayUpdate, AFailedPictureIsLoggedAtDebugAndTheTextsStillChange)
{
    const log::ScopedCapture capture;
    tray.picture_fails = true;
    update(12.0f, settings("chart+text"));
    EXPECT_THAT(tray.calls, ElementsAre("picture", "tooltip Velto \u00b7 CPU 12%", "title CPU 12"));
    // The error goes to the velto_gui::tray log at debug level, with set_picture's message after
    // the name of the call.
    EXPECT_THAT(capture.texts("velto_gui::tray", log::Level::Debug), ElementsAre("tray.set_icon failed: no such icon"));
}

TEST_F(TrayUpdate, OverlappingCallsFromTwoThreadsKeepEverySample)
{
    struct CountingTray final : TrayTarget {
        std::atomic<int> pictures = 0;
        Status set_picture(const TrayPicture&) override
        {
            ++pictures;
            return {};
        }
        Status set_tooltip(const std::string&) override { return {}; }
        Status set_title(const std::string&) override { return {}; }
    } counting;
    // The mode alternates on every call, so calls keep seeing a new mode and drawing, while the
    // two threads write to the same records.
    auto run = [&](float load) {
        for (int i = 0; i < 200; ++i)
            update_tray_target(counting, records, snapshot(load), settings(i % 2 ? "chart" : "text"),
                               [] { return Clock::now(); });
    };
    std::thread a(run, 10.0f);
    std::thread b(run, 90.0f);
    a.join();
    b.join();
    const auto history = records.history();
    // 400 loads went in from the two threads; the history holds exactly 32, and each one is one of
    // the two loads, never anything else.
    EXPECT_EQ(history.size(), 32u);
    for (float sample : history) EXPECT_TRUE(sample == 10.0f || sample == 90.0f);
    EXPECT_GT(counting.pictures.load(), 0);
}

} // namespace
} // namespace velto::gui
