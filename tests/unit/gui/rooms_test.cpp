// The desktop program's rooms depend on each other in one direction only, so
// no two of them form a cycle: app (what every room shares) below bridge and
// tray, window above bridge, program (the start and the wiring) on top.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <string>

namespace velto::gui {
namespace {

namespace fs = std::filesystem;

TEST(Rooms, EachRoomIncludesOnlyTheRoomsBelowIt)
{
    const std::map<std::string, std::set<std::string>> below = {
        {"shared", {}},
        {"bridge", {"shared"}},
        {"tray", {"shared"}},
        {"window", {"shared", "bridge"}},
        {"program", {"shared", "bridge", "tray", "window"}},
    };
    const fs::path src = fs::path(VELTO_TEST_SOURCE_DIR) / ".." / "gui" / "src";
    const std::regex include(R"(^\s*#\s*include\s*"([a-z_]+)/[^"]+")");
    std::set<std::string> rooms_seen;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        if (!entry.is_regular_file()) continue;
        const fs::path relative = fs::relative(entry.path(), src);
        ASSERT_NE(relative.begin(), relative.end());
        const std::string room = relative.begin()->string();
        ASSERT_TRUE(below.contains(room)) << relative << " is in no known room";
        rooms_seen.insert(room);
        std::ifstream in(entry.path());
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            std::smatch m;
            if (!std::regex_search(line, m, include)) continue;
            const std::string target = m[1];
            if (target == room || !below.contains(target)) continue; // the same room, or the library
            EXPECT_TRUE(below.at(room).contains(target))
                << relative.string() << ":" << number << " reaches up from " << room << " into " << target;
        }
    }
    EXPECT_EQ(rooms_seen.size(), below.size());
}

} // namespace
} // namespace velto::gui
