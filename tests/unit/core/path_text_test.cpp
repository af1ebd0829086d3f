// Paths and text meet through path_text.hpp; system texts through the
// platform layer. Run on both systems: the Windows cases are the ones where a
// narrow path is read in the ANSI code page or a name is not valid Unicode.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "core/path_text.hpp"
#include "platform/arguments.hpp"
#include "platform/calendar.hpp"

namespace velto {
namespace {

TEST(PathText, Utf16BecomesUtf8WithUnpairedSurrogatesReplaced)
{
    const std::pair<std::u16string, std::string> cases[] = {
        {u"", ""},
        {u"V\u00e4lto", "Välto"},
        {u"\u8a2d\u5b9a", "設定"},
        {u"\U0001F600", "😀"},                             // a surrogate pair
        {std::u16string{u'a', 0xD800, u'b'}, "a\uFFFDb"}, // high surrogate alone
        {std::u16string{0xDC00}, "\uFFFD"},               // low surrogate alone
        {std::u16string{0xDC00, 0xD800}, "\uFFFD\uFFFD"}, // a pair the wrong way round
        {std::u16string{u'x', 0xD83D}, "x\uFFFD"},        // cut short at the end
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(utf16_to_utf8(in), out) << out;
}

TEST(PathText, Utf8BecomesUtf16WithIllFormedPartsReplaced)
{
    const std::pair<std::string, std::u16string> cases[] = {
        {"", u""},
        {"Välto", u"V\u00e4lto"},
        {"😀", std::u16string{0xD83D, 0xDE00}},
        {"a\xFF"
         "b",
         u"a\uFFFDb"},
        {"\xE2\x82", u"\uFFFD"},                 // cut short
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"}, // an encoded surrogate is not UTF-8
    };
    for (const auto& [in, out] : cases) EXPECT_TRUE(utf8_to_utf16(in) == out) << in;
}

TEST(PathText, NonAsciiNamesSurviveTheRoundTrip)
{
    for (const std::string text : {"Välto", "設定/velto.toml", "😀 ü", "C:/Users/Zoë/AppData"}) {
        const std::filesystem::path path = path_from_utf8(text);
        EXPECT_EQ(path_to_utf8(path), text);
    }
    const std::filesystem::path nested = path_from_utf8("設定/Zoë.toml");
    EXPECT_EQ(path_to_utf8(nested.filename()), "Zoë.toml");
    EXPECT_EQ(path_to_utf8(nested.parent_path()), "設定");
#ifdef _WIN32
    // Not the ANSI code page's reading of the bytes.
    EXPECT_TRUE(path_from_utf8("Välto").native() == std::wstring(L"V\u00e4lto"));
#endif
}

TEST(PathText, NamesThatAreNotUnicodeNeverThrow)
{
#ifdef _WIN32
    const std::filesystem::path unpaired(std::wstring{L'a', wchar_t(0xD800), L'b'});
    EXPECT_EQ(path_to_utf8(unpaired), "a\uFFFDb");
#else
    // On Linux the bytes are the name: kept as they are.
    const std::filesystem::path bytes(std::string("a\xFF"
                                                  "b"));
    EXPECT_EQ(path_to_utf8(bytes), "a\xFF"
                                   "b");
#endif
}

TEST(SystemText, ErrorsKeepTheirShape)
{
    // 2 is "no such file" on both systems.
    for (int code : {2, 5, 0x7ffffff0}) {
        const std::string text = system_error_text(code);
        const std::string tail = " (os error " + std::to_string(code) + ")";
        ASSERT_GT(text.size(), tail.size()) << text;
        EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << text;
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos) << text;
    }
}

TEST(SystemText, CalendarTimes)
{
    const auto epoch = platform::utc_calendar_time(0);
    ASSERT_TRUE(epoch.has_value());
    EXPECT_EQ(epoch->tm_year, 70);
    EXPECT_EQ(epoch->tm_mday, 1);
    EXPECT_EQ(epoch->tm_hour, 0);
    // 2026-12-14 13:50:07 UTC.
    const auto later = platform::utc_calendar_time(1797256207);
    ASSERT_TRUE(later.has_value());
    EXPECT_EQ(later->tm_year + 1900, 2026);
    EXPECT_EQ(later->tm_mon + 1, 12);
    EXPECT_EQ(later->tm_mday, 14);
    EXPECT_EQ(later->tm_min, 50);
    const auto local = platform::local_calendar_time(1797256207);
    ASSERT_TRUE(local.has_value());
    EXPECT_EQ(local->tm_min % 15, later->tm_min % 15); // zones differ by quarter hours
}

TEST(SystemText, ArgumentsAreUtf8AndEndInANull)
{
    std::string program = "velto";
    std::string odd = "a\xFF"
                      "b";
    char* given[] = {program.data(), odd.data(), nullptr};
    platform::Utf8Arguments arguments(2, given);
    ASSERT_GE(arguments.argc(), 1);
    EXPECT_EQ(arguments.argv()[arguments.argc()], nullptr);
#ifdef _WIN32
    // The command line this process was started with, not `given`.
    const std::string first = arguments.argv()[0];
    EXPECT_NE(first.find("velto_unit_tests"), std::string::npos) << first;
#else
    ASSERT_EQ(arguments.argc(), 2);
    EXPECT_STREQ(arguments.argv()[0], "velto");
    EXPECT_STREQ(arguments.argv()[1], "a\xFF"
                                      "b");
#endif
}

} // namespace
} // namespace velto
