// The command line a Windows child is started with: every argument must
// come back out of the system's parser exactly as it went in.
#include <gtest/gtest.h>

#include "platform/command_line.hpp"

#ifdef _WIN32
// The system's own parser, declared here as the tests need it.
extern "C" __declspec(dllimport) wchar_t** __stdcall CommandLineToArgvW(const wchar_t* line, int* count);
// LocalFree releases the whole array that CommandLineToArgvW returns, strings included, in one
// call.
extern "C" __declspec(dllimport) void* __stdcall LocalFree(void* memory);
#endif

namespace velto {
namespace {

using platform::windows_command_line;

// One row serves both tests: line is the exact text expected, and the system's parser must turn
// that text back into program followed by args.
struct QuotingCase {
    const char* what;
    std::string program;
    std::vector<std::string> args;
    std::string line;
};

// The program is always quoted, and its trailing backslash is not doubled, because the system
// reads the program name up to the next quote with no escapes. An argument is quoted only when it
// is empty or holds a blank, tab, line break or quote. Backslashes are doubled only before a quote
// or the closing quote, so a\"b becomes "a\\\"b" while C:\a\b stays bare.
const QuotingCase kCases[] = {
    {"plain words", "plugin.exe", {"--name", "x"}, R"("plugin.exe" --name x)"},
    {"no arguments", "plugin.exe", {}, R"("plugin.exe")"},
    {"program with blanks", R"(C:\Program Files\p.exe)", {"a"}, R"("C:\Program Files\p.exe" a)"},
    {"program ending in a backslash", R"(C:\dir\)", {"a"}, R"("C:\dir\" a)"},
    {"empty argument", "p", {"", "b"}, R"("p" "" b)"},
    {"blank and tab", "p", {"a b", "c\td"}, "\"p\" \"a b\" \"c\td\""},
    {"line breaks", "p", {"a\nb", "a\vb"}, "\"p\" \"a\nb\" \"a\vb\""},
    {"lone quote", "p", {"\""}, R"("p" "\"")"},
    {"quotes inside", "p", {R"(say "hi")"}, R"("p" "say \"hi\"")"},
    {"backslashes not before a quote stay", "p", {R"(C:\a\b)", R"(\\server\share)"}, R"("p" C:\a\b \\server\share)"},
    {"trailing backslash, unquoted", "p", {R"(C:\dir\)"}, R"("p" C:\dir\)"},
    {"trailing backslashes, quoted", "p", {R"(C:\my dir\)", R"(a b\\)"}, R"("p" "C:\my dir\\" "a b\\\\")"},
    {"backslashes before a quote", "p", {R"(a\"b)", R"(a\\"b)"}, R"("p" "a\\\"b" "a\\\\\"b")"},
    {"only backslashes and a blank", "p", {R"(\ \)"}, R"("p" "\ \\")"},
    {"quote at the start and end", "p", {R"("a")"}, R"("p" "\"a\"")"},
    {"UTF-8 untouched", "p", {"V\xC3\xA4lto"}, "\"p\" V\xC3\xA4lto"},
};

// The text is compared exactly, so a change in when quoting applies shows here even if the parsed
// result would be the same.
TEST(WindowsCommandLine, QuotesEveryArgumentAsTheSystemParsesIt)
{
    for (const QuotingCase& c : kCases) {
        SCOPED_TRACE(c.what);
        const auto line = windows_command_line(c.program, c.args);
        ASSERT_TRUE(line.has_value());
        EXPECT_EQ(*line, c.line);
    }
}

// No line is produced: a quote in the program cannot be escaped, and a NUL byte would end the line
// early, whether in the program or in any argument.
TEST(WindowsCommandLine, RefusesWhatNoCommandLineCanCarry)
{
    EXPECT_FALSE(windows_command_line("a\"b.exe", {}).has_value());
    EXPECT_FALSE(windows_command_line(std::string("a\0b", 3), {}).has_value());
    EXPECT_FALSE(windows_command_line("p", {"ok", std::string("a\0b", 3)}).has_value());
}

#ifdef _WIN32
// ASCII only: the table's non-ASCII case is checked above, byte for byte.
std::wstring widen_ascii(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// Element 0 must come back as the program and the rest as the arguments. Rows holding a byte of
// 0x80 or above are skipped, since widen_ascii maps bytes one to one and cannot stand for UTF-8.
TEST(WindowsCommandLine, TheSystemsParserGivesBackEachArgument)
{
    for (const QuotingCase& c : kCases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> expected{c.program};
        expected.insert(expected.end(), c.args.begin(), c.args.end());
        bool ascii = true;
        for (const std::string& text : expected)
            for (const char ch : text) ascii = ascii && static_cast<unsigned char>(ch) < 0x80;
        if (!ascii) continue;

        int count = 0;
        wchar_t** parsed = CommandLineToArgvW(widen_ascii(c.line).c_str(), &count);
        ASSERT_NE(parsed, nullptr);
        // The strings are copied out before LocalFree, which frees them along with the array.
        std::vector<std::wstring> got(parsed, parsed + count);
        LocalFree(parsed);
        ASSERT_EQ(got.size(), expected.size());
        for (std::size_t i = 0; i < got.size(); ++i) EXPECT_EQ(got[i], widen_ascii(expected[i])) << "argument " << i;
    }
}
#endif

} // namespace
} // namespace velto
