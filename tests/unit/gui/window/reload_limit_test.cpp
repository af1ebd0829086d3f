/*
 * Checks that ReloadLimit, built with the page's reload count and period, allows reloads while
 * they come spread out, refuses one once too many fall inside the period, and then refuses every
 * later call, however long after. Each case replays call times in seconds from a fixed start and
 * spells each answer as y or n.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <initializer_list>
#include <string>

#include "window/reload_limit.hpp"

namespace velto::gui {
namespace {

using std::chrono::seconds;

TEST(ReloadLimit, EndsInQuickSuccessionStopTheReloadsForGoodWhileSpacedOnesGoOn)
{
    const ReloadLimit::Clock::time_point start{};
    struct Case {
        const char* name;
        std::initializer_list<int> ends; // seconds after the start
        std::string allowed;
    };
    for (const Case& c : {
             Case{"a minute apart", {0, 60, 120, 180}, "yyyy"},
             Case{"the third within a minute", {0, 30, 59}, "yyn"},
             Case{"the first has left the minute", {0, 30, 60, 61}, "yyyn"},
             Case{"refused stays refused", {0, 1, 2, 500, 1000}, "yynnn"},
         }) {
        SCOPED_TRACE(c.name);
        // A fresh limit for each case, since a refusal is never lifted and would carry over into
        // the next case.
        ReloadLimit limit(kPageReloads, kPageReloadPeriod);
        std::string allowed;
        for (const int at : c.ends) allowed += limit.allows(start + seconds(at)) ? 'y' : 'n';
        EXPECT_EQ(allowed, c.allowed);
    }
}

} // namespace
} // namespace velto::gui
