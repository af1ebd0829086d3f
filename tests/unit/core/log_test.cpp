#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/log.hpp"
#include "support/temp_dir.hpp"

namespace velto::log {
namespace {

// Each record's line ends as the system's text files do.
#ifdef _WIN32
const std::string kLineEnd = "\r\n";
#else
const std::string kLineEnd = "\n";
#endif

// Records carry names from outside: no control character of theirs reaches
// a record, whether it is kept, written to the terminal or to a file.
TEST(Log, RecordsInAFileWithoutControlCharacters)
{
    const struct {
        std::string text;
        std::string written;
    } cases[] = {
        {"Failed to spawn plugin 'evil\x1b[5mname'", "Failed to spawn plugin 'evil[5mname'"},
        {"bell\x07 tab\t return\r line\nend", "bell tab return lineend"},
        {"c1 \xc2\x9b"
         "2J del\x7f",
         "c1 2J del"},
        {"plain text, 名前 and é", "plain text, 名前 and é"},
    };
    test::TempDir dir;
    const auto file = dir / "velto.log";
    ASSERT_TRUE(log_to_file(file).ok());
    ScopedCapture capture;
    for (const auto& c : cases) write("velto::test", Level::Error, c.text);

    const std::vector<std::string> kept = capture.texts("velto::test", Level::Error);
    ASSERT_EQ(kept.size(), std::size(cases));
    for (std::size_t i = 0; i < kept.size(); ++i) EXPECT_EQ(kept[i], cases[i].written);
    const std::string text = test::read_text(file);
    std::size_t lines = 0;
    for (const auto& c : cases) {
        const std::size_t at = text.find(" velto::test] " + c.written + kLineEnd);
        EXPECT_NE(at, std::string::npos) << c.written << " in " << text;
        ++lines;
    }
    EXPECT_EQ(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')), lines) << text;

    // A file that cannot be opened (here a folder) is an error.
    EXPECT_FALSE(log_to_file(dir.path()).ok());
}

} // namespace
} // namespace velto::log
