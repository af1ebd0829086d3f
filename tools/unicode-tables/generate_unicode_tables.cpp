// Writes the character tables of core/unicode_properties.cpp from the Unicode
// data files: generate_unicode_tables <folder of the .txt files> <output>.
// Runs at build time; the output is a C++ fragment of constexpr arrays.
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr char32_t kCodePoints = 0x110000;

[[noreturn]] void fail(const std::string& what)
{
    std::fprintf(stderr, "generate_unicode_tables: %s\n", what.c_str());
    std::exit(1);
}

std::string_view trimmed(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

std::vector<std::string_view> fields(std::string_view line)
{
    if (auto hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    std::vector<std::string_view> out;
    if (trimmed(line).empty()) return out;
    std::size_t start = 0;
    for (;;) {
        const auto semicolon = line.find(';', start);
        out.push_back(trimmed(line.substr(start, semicolon - start)));
        if (semicolon == std::string_view::npos) break;
        start = semicolon + 1;
    }
    return out;
}

char32_t code_point(std::string_view hex)
{
    const std::string text(hex);
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str(), &end, 16);
    if (text.empty() || *end != '\0' || value >= kCodePoints) fail("bad code point '" + text + "'");
    return static_cast<char32_t>(value);
}

// "0041" or "0041..005A".
std::pair<char32_t, char32_t> code_point_range(std::string_view text)
{
    if (auto dots = text.find(".."); dots != std::string_view::npos)
        return {code_point(text.substr(0, dots)), code_point(text.substr(dots + 2))};
    const char32_t cp = code_point(text);
    return {cp, cp};
}

std::u32string code_points(std::string_view list)
{
    std::u32string out;
    std::istringstream in{std::string(list)};
    std::string hex;
    while (in >> hex) out += code_point(hex);
    return out;
}

void each_line(const std::string& path, const std::function<void(const std::vector<std::string_view>&)>& take)
{
    std::ifstream in(path);
    if (!in) fail("cannot read " + path);
    std::string line;
    while (std::getline(in, line)) {
        const auto f = fields(line);
        if (!f.empty()) take(f);
    }
}

struct UnicodeData {
    std::vector<std::string> category = std::vector<std::string>(kCodePoints, "Cn");
    std::map<char32_t, std::u32string> upper, lower;
};

UnicodeData read_unicode_data(const std::string& folder)
{
    UnicodeData data;
    char32_t range_first = 0;
    each_line(folder + "/UnicodeData.txt", [&](const std::vector<std::string_view>& f) {
        if (f.size() < 15) fail("short line in UnicodeData.txt");
        const char32_t cp = code_point(f[0]);
        const std::string_view name = f[1];
        if (name.ends_with(", First>")) {
            range_first = cp;
            return;
        }
        const char32_t first = name.ends_with(", Last>") ? range_first : cp;
        for (char32_t c = first; c <= cp; ++c) data.category[c] = std::string(f[2]);
        if (!f[12].empty()) data.upper[cp] = code_points(f[12]);
        if (!f[13].empty()) data.lower[cp] = code_points(f[13]);
    });
    // SpecialCasing's full mappings without a condition win over the simple
    // ones; the conditional and language-specific ones are not table data.
    each_line(folder + "/SpecialCasing.txt", [&](const std::vector<std::string_view>& f) {
        if (f.size() < 4) fail("short line in SpecialCasing.txt");
        if (f.size() > 4 && !f[4].empty()) return;
        const char32_t cp = code_point(f[0]);
        data.lower[cp] = code_points(f[1]);
        data.upper[cp] = code_points(f[3]);
    });
    return data;
}

std::vector<bool> property(const std::string& path, std::string_view name)
{
    std::vector<bool> has(kCodePoints, false);
    each_line(path, [&](const std::vector<std::string_view>& f) {
        if (f.size() < 2 || f[1] != name) return;
        const auto [first, last] = code_point_range(f[0]);
        for (char32_t c = first; c <= last; ++c) has[c] = true;
    });
    return has;
}

// East_Asian_Width Wide or Fullwidth.
std::vector<bool> east_asian_wide(const std::string& folder, const std::vector<std::string>& category)
{
    std::vector<bool> wide(kCodePoints, false);
    // The defaults the file states for what it does not list.
    const std::array<std::pair<char32_t, char32_t>, 5> wide_blocks{
        {{0x3400, 0x4DBF}, {0x4E00, 0x9FFF}, {0xF900, 0xFAFF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD}}};
    for (const auto& [first, last] : wide_blocks)
        for (char32_t c = first; c <= last; ++c)
            if (category[c] == "Cn") wide[c] = true;
    each_line(folder + "/EastAsianWidth.txt", [&](const std::vector<std::string_view>& f) {
        if (f.size() < 2) fail("short line in EastAsianWidth.txt");
        const auto [first, last] = code_point_range(f[0]);
        for (char32_t c = first; c <= last; ++c) wide[c] = f[1] == "W" || f[1] == "F";
    });
    return wide;
}

// The Unicode version each code point was assigned in, as 0xMMmm (12.1 is
// 0x0C01); 0 for what is not assigned.
std::vector<std::uint16_t> ages(const std::string& folder)
{
    std::vector<std::uint16_t> age(kCodePoints, 0);
    each_line(folder + "/DerivedAge.txt", [&](const std::vector<std::string_view>& f) {
        if (f.size() < 2) fail("short line in DerivedAge.txt");
        const auto [first, last] = code_point_range(f[0]);
        const std::string version(f[1]);
        const auto dot = version.find('.');
        if (dot == std::string::npos) fail("bad version '" + version + "' in DerivedAge.txt");
        const unsigned long major = std::strtoul(version.substr(0, dot).c_str(), nullptr, 10);
        const unsigned long minor = std::strtoul(version.substr(dot + 1).c_str(), nullptr, 10);
        if (major == 0 || major > 0xFF || minor > 0xFF) fail("bad version '" + version + "' in DerivedAge.txt");
        for (char32_t c = first; c <= last; ++c) age[c] = static_cast<std::uint16_t>(major << 8 | minor);
    });
    return age;
}

std::string hex(char32_t cp)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%04X", static_cast<unsigned>(cp));
    return text;
}

// Runs of code points with the same value; `skip` values are left out.
template <typename Value>
void write_ranges(std::ostream& out, const char* name, const char* type, const std::vector<Value>& values,
                  const Value& skip, const std::function<std::string(const Value&)>& spell)
{
    std::ostringstream rows;
    std::size_t count = 0;
    for (char32_t first = 0; first < kCodePoints;) {
        char32_t last = first;
        while (last + 1 < kCodePoints && values[last + 1] == values[first]) ++last;
        if (values[first] != skip) {
            rows << "    {" << hex(first) << ", " << hex(last);
            if (spell) rows << ", " << spell(values[first]);
            rows << "},\n";
            ++count;
        }
        first = last + 1;
    }
    out << "constexpr std::array<" << type << ", " << count << "> " << name << "{{\n" << rows.str() << "}};\n\n";
}

void write_set(std::ostream& out, const char* name, const std::vector<bool>& has)
{
    write_ranges<bool>(out, name, "CodePointRange", has, false, nullptr);
}

void write_mappings(std::ostream& out, const char* name, const std::map<char32_t, std::u32string>& mappings)
{
    std::ostringstream rows;
    std::size_t count = 0;
    for (const auto& [cp, to] : mappings) {
        if (to == std::u32string(1, cp)) continue;
        if (to.size() > 3) fail("a case mapping longer than 3 code points");
        rows << "    {" << hex(cp) << ", " << to.size() << ", {";
        for (std::size_t i = 0; i < to.size(); ++i) rows << (i ? ", " : "") << hex(to[i]);
        rows << "}},\n";
        ++count;
    }
    out << "constexpr std::array<CaseMapping, " << count << "> " << name << "{{\n" << rows.str() << "}};\n\n";
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 3) fail("usage: generate_unicode_tables <unicode data folder> <output file>");
    const std::string folder = argv[1];
    const UnicodeData data = read_unicode_data(folder);

    std::ostringstream out;
    out << "// Generated by generate_unicode_tables from the Unicode data files in " << folder << ".\n\n";
    write_ranges<std::string>(out, "kCategories", "CategoryRange", data.category, "Cn",
                              [](const std::string& c) { return "GeneralCategory::" + c; });
    write_set(out, "kEastAsianWide", east_asian_wide(folder, data.category));
    write_set(out, "kWhiteSpace", property(folder + "/PropList.txt", "White_Space"));
    write_set(out, "kCased", property(folder + "/DerivedCoreProperties.txt", "Cased"));
    write_set(out, "kCaseIgnorable", property(folder + "/DerivedCoreProperties.txt", "Case_Ignorable"));
    write_set(out, "kGraphemeExtend", property(folder + "/DerivedCoreProperties.txt", "Grapheme_Extend"));
    write_set(out, "kVariationSelector", property(folder + "/PropList.txt", "Variation_Selector"));
    write_set(out, "kRegionalIndicator", property(folder + "/PropList.txt", "Regional_Indicator"));
    write_set(out, "kEmojiModifier", property(folder + "/emoji/emoji-data.txt", "Emoji_Modifier"));
    write_ranges<std::uint16_t>(out, "kAges", "AgeRange", ages(folder), 0,
                                [](const std::uint16_t& v) { return hex(v); });
    write_mappings(out, "kUpperMappings", data.upper);
    write_mappings(out, "kLowerMappings", data.lower);

    std::ofstream file(argv[2], std::ios::trunc);
    file << out.str();
    if (!file.flush()) fail(std::string("cannot write ") + argv[2]);
    return 0;
}
