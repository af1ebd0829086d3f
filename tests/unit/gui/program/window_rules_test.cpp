// What hiding, closing and a toggle do to the window, and when its place is
// saved: the program's rules, which every backend only carries out.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "program/window_rules.hpp"

namespace velto::gui {
namespace {

// A window that records what it is asked to do.
class RecordingWindow final : public MainWindow {
public:
    // The starting visibility comes from the case, so visible() answers for a window that was
    // already shown or hidden before the rule acts on it.
    explicit RecordingWindow(bool shown) : shown_(shown) {}

    void show() override
    {
        calls.push_back("show");
        shown_ = true;
    }
    void hide() override
    {
        calls.push_back("hide");
        shown_ = false;
    }
    bool visible() const override { return shown_; }
    // Records whether the window was still shown at the moment of saving; that is how the cases
    // tell a save before hide() from one after it.
    void save_state() override { calls.push_back(shown_ ? "save shown" : "save hidden"); }
    void reload_page() override {}
    std::string page_address() const override { return {}; }
    void deliver(std::string_view, std::string) override {}

    std::vector<std::string> calls;

private:
    bool shown_;
};

using Calls = std::vector<std::string>;

// Each case gives the starting visibility, the action and every call expected, in order; an empty
// list means the rule must touch nothing.
TEST(WindowRules, ThePlaceIsSavedOnScreenBeforeTheWindowHidesOrCloses)
{
    const struct {
        const char* name;
        bool shown;
        void (*act)(MainWindow&);
        Calls calls;
    } cases[] = {
        {"hide", true, [](MainWindow& w) { hide_main_window(w); }, {"save shown", "hide"}},
        {"hide a hidden window", false, [](MainWindow& w) { hide_main_window(w); }, {}},
        {"toggle a shown (or minimized) window",
         true,
         [](MainWindow& w) { toggle_main_window(w); },
         {"save shown", "hide"}},
        {"toggle a hidden window", false, [](MainWindow& w) { toggle_main_window(w); }, {"show"}},
        {"close to the tray",
         true,
         [](MainWindow& w) { EXPECT_TRUE(close_main_window(w, true)); },
         {"save shown", "hide"}},
        {"close", true, [](MainWindow& w) { EXPECT_FALSE(close_main_window(w, false)); }, {"save shown"}},
    };
    // A fresh window for each case, so the calls of one case never show up in the next.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingWindow window(c.shown);
        c.act(window);
        EXPECT_EQ(window.calls, c.calls);
    }
}

TEST(WindowRules, TheProgramHearsOfVisibilityOnlyWhenItChanges)
{
    // Each pair is what the window reports and whether changed() must call it news: starting
    // shown, true is no change, false is news, false again twice is not, true is news, true again
    // is not, false is news.
    ShownChanges changes; // shown from its creation
    const std::pair<bool, bool> told[] = {{true, false}, {false, true}, {false, false}, {false, false},
                                          {true, true},  {true, false}, {false, true}};
    for (const auto& [shown, news] : told) EXPECT_EQ(changes.changed(shown), news) << shown;
}

} // namespace
} // namespace velto::gui
