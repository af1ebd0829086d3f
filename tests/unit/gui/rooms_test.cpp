// The desktop program's rooms depend on each other in one direction only, so
// no two of them form a cycle: shared (what every room shares) below bridge
// and tray, window above bridge, program (the start and the wiring) on top
// of those, and each system's backend above everything. Only a backend
// touches its system: the rooms below include the library, the standard
// library and the few outside libraries both systems have.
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

const std::set<std::string> kCore = {"shared", "bridge", "tray", "window", "program"};

const std::map<std::string, std::set<std::string>> kBelow = {
    {"shared", {}},
    {"bridge", {"shared"}},
    {"tray", {"shared"}},
    {"window", {"shared", "bridge"}},
    {"program", {"shared", "bridge", "tray", "window"}},
    {"gtk", kCore},
    {"win32", kCore},
};

// What the engine-neutral rooms may include in angle brackets: the C++
// standard library, fmt, zlib (the tray picture's PNG) and Brotli's decoder
// (the page where the build stores it compressed).
bool neutral_header(const std::string& header)
{
    static const std::set<std::string> standard = {
        "algorithm",     "array",
        "atomic",        "cassert",
        "cctype",        "cerrno",
        "charconv",      "chrono",
        "cinttypes",     "climits",
        "cmath",         "compare",
        "concepts",      "condition_variable",
        "cstddef",       "cstdint",
        "cstdio",        "cstdlib",
        "cstring",       "deque",
        "exception",     "filesystem",
        "fstream",       "functional",
        "future",        "initializer_list",
        "iomanip",       "ios",
        "iosfwd",        "iostream",
        "istream",       "iterator",
        "limits",        "list",
        "map",           "memory",
        "mutex",         "numeric",
        "optional",      "ostream",
        "queue",         "random",
        "ranges",        "regex",
        "set",           "shared_mutex",
        "span",          "sstream",
        "stdexcept",     "string",
        "string_view",   "system_error",
        "thread",        "tuple",
        "type_traits",   "unordered_map",
        "unordered_set", "utility",
        "variant",       "vector",
    };
    return standard.contains(header) || header.starts_with("fmt/") || header == "zlib.h" || header == "brotli/decode.h";
}

struct Include {
    std::string room;
    std::string line;
    std::string target;
    bool angled;
};

std::vector<Include> includes_of_rooms(std::set<std::string>& rooms_seen)
{
    const fs::path src = fs::path(VELTO_TEST_SOURCE_DIR) / ".." / "gui" / "src";
    const std::regex include(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
    std::vector<Include> found;
    for (const auto& entry : fs::recursive_directory_iterator(src)) {
        if (!entry.is_regular_file()) continue;
        const fs::path relative = fs::relative(entry.path(), src);
        if (relative.begin() == relative.end()) continue;
        const std::string room = relative.begin()->string();
        rooms_seen.insert(room);
        std::ifstream in(entry.path());
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) {
            std::smatch m;
            if (!std::regex_search(line, m, include)) continue;
            found.push_back({room, relative.generic_string() + ":" + std::to_string(number), m[2], m[1] == "<"});
        }
    }
    return found;
}

TEST(Rooms, EachRoomIncludesOnlyTheRoomsBelowIt)
{
    std::set<std::string> rooms_seen;
    for (const Include& include : includes_of_rooms(rooms_seen)) {
        if (include.angled) continue;
        const std::string target = include.target.substr(0, include.target.find('/'));
        if (target == include.room || !kBelow.contains(target)) continue; // the same room, or the library
        ASSERT_TRUE(kBelow.contains(include.room)) << include.line << " is in no known room";
        EXPECT_TRUE(kBelow.at(include.room).contains(target))
            << include.line << " reaches up from " << include.room << " into " << target;
    }
    for (const std::string& room : rooms_seen) EXPECT_TRUE(kBelow.contains(room)) << room << " is no known room";
    for (const std::string& room : kCore) EXPECT_TRUE(rooms_seen.contains(room)) << room << " is missing";
    EXPECT_TRUE(rooms_seen.contains("gtk")) << "no backend for Linux";
}

TEST(Rooms, OnlyABackendTouchesItsSystem)
{
    std::set<std::string> rooms_seen;
    for (const Include& include : includes_of_rooms(rooms_seen)) {
        if (!kCore.contains(include.room) || !include.angled) continue;
        EXPECT_TRUE(neutral_header(include.target)) << include.line << " includes <" << include.target << ">";
    }
}

} // namespace
} // namespace velto::gui
