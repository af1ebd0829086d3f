// A process's stat line against a plain field-by-field reading of it, over
// many lines with odd separators, field lengths and cut ends.
#include <cstdint>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/proc_parse.hpp"

namespace velto {
namespace {

using platform::linux_proc::parse_pid_stat;
using platform::linux_proc::parse_pid_statm_resident;
using platform::linux_proc::PidStat;

// Accepts only plain decimal digits; the 19-digit cap keeps value * 10 + digit inside uint64 (19
// nines is below 2^64), so no sign, no empty field and no 20-digit field is ever read.
std::optional<std::uint64_t> number(std::string_view text)
{
    if (text.empty() || text.size() > 19) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return value;
}

// Splits the text after the name at every byte up to ' ' and reads fields
// 3, 4, 9, 14, 15, 20, 22 and 24.
std::optional<PidStat> reference(std::string_view text)
{
    // The name runs from the first '(' to the last ')', so names that hold parentheses themselves,
    // such as "a) (b" or ") )", are read whole.
    const std::size_t open = text.find('(');
    const std::size_t close = text.rfind(')');
    if (open == std::string_view::npos || close == std::string_view::npos || close < open) return std::nullopt;
    std::vector<std::string_view> fields;
    std::string_view rest = text.substr(close + 1);
    while (!rest.empty()) {
        std::size_t start = 0;
        while (start < rest.size() && static_cast<unsigned char>(rest[start]) <= ' ') ++start;
        std::size_t end = start;
        while (end < rest.size() && static_cast<unsigned char>(rest[end]) > ' ') ++end;
        if (end > start) fields.push_back(rest.substr(start, end - start));
        rest.remove_prefix(end);
    }
    // fields[0] is field 3, so field n sits at index n - 3 and the resident set, field 24, needs
    // 22 fields after the name.
    if (fields.size() < 22) return std::nullopt;
    PidStat stat;
    stat.comm = text.substr(open + 1, close - open - 1);
    // The state is the first byte of field 3 even when that field is longer, such as "a!b".
    stat.state = fields[0].front();
    auto ppid = number(fields[1]), flags = number(fields[6]), utime = number(fields[11]), stime = number(fields[12]),
         threads = number(fields[17]), start = number(fields[19]);
    if (!ppid || !flags || !utime || !stime || !threads || !start) return std::nullopt;
    stat.ppid = *ppid;
    stat.flags = *flags;
    stat.utime = *utime;
    stat.stime = *stime;
    stat.threads = *threads;
    stat.start_time = *start;
    // A resident set written with a leading '-' counts as 0 pages; any other unreadable value
    // rejects the whole line.
    if (fields[21].front() == '-') {
        stat.rss_pages = 0;
    } else if (auto rss = number(fields[21])) {
        stat.rss_pages = *rss;
    } else {
        return std::nullopt;
    }
    return stat;
}

std::string random_line(std::mt19937& random)
{
    // Modulo keeps each pick in [0, n); the slight bias this gives does not matter for generating
    // lines.
    auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
    std::string line = std::to_string(pick(100000)) + " (";
    const char* const names[] = {"bash", "a) (b", "x", "kworker/0:1-events", ") )", "long name with spaces"};
    line += names[pick(6)];
    line += ")";
    // Not numbers: the bytes either side of ' ' and above 0x7F.
    const char* const odd[] = {"\xc3\xa9x", "!", "a!b", "\x7f", "\x80\xff"};
    // From 20 to 54 fields, so some lines are short of the 22 needed and must be refused by both
    // readers.
    const int fields = 20 + pick(35);
    for (int i = 0; i < fields; ++i) {
        // Mostly one space, as the kernel writes; sometimes runs, tabs, line
        // feeds or other control bytes.
        const int separator = pick(10);
        if (separator < 7)
            line += ' ';
        else if (separator == 7)
            line += std::string(static_cast<std::size_t>(1 + pick(9)), ' ');
        else if (separator == 8)
            line += "\t \t";
        else
            line += pick(2) ? "\n" : "\x01";
        // One field in 20 is "-1", one in 20 a non-numeric byte run and one in 20 a lone "S"; the
        // rest are numbers below 10^12 shifted right by 0 to 39 bits, so their lengths range from
        // one digit to twelve.
        const int kind = pick(20);
        if (kind == 0)
            line += "-1";
        else if (kind == 1)
            line += odd[pick(5)];
        else if (kind == 2)
            line += "S";
        else
            line += std::to_string(random() % 1000000000000ull >> pick(40));
    }
    // A quarter of the lines end in a line feed, as the kernel writes them.
    if (pick(4) == 0) line += '\n';
    // An eighth are cut by 0 to size - 1 bytes, at least one byte always stays, so both readers
    // meet lines that end inside the name, inside a field or just after a separator.
    if (pick(8) == 0) line.resize(line.size() - static_cast<std::size_t>(pick(static_cast<int>(line.size()))));
    return line;
}

TEST(PidStatParse, AgreesWithAPlainReadingOfEveryField)
{
    // A fixed seed makes every run draw the same 20000 lines, so a failing line can be reproduced.
    std::mt19937 random(20261213);
    int parsed = 0;
    for (int i = 0; i < 20000; ++i) {
        const std::string line = random_line(random);
        const std::optional<PidStat> got = parse_pid_stat(line);
        const std::optional<PidStat> want = reference(line);
        // Both readers must agree on accepting or refusing before any field is compared.
        ASSERT_EQ(got.has_value(), want.has_value()) << line;
        if (!got) continue;
        ++parsed;
        EXPECT_EQ(got->comm, want->comm) << line;
        EXPECT_EQ(got->state, want->state) << line;
        EXPECT_EQ(got->ppid, want->ppid) << line;
        EXPECT_EQ(got->flags, want->flags) << line;
        EXPECT_EQ(got->utime, want->utime) << line;
        EXPECT_EQ(got->stime, want->stime) << line;
        EXPECT_EQ(got->threads, want->threads) << line;
        EXPECT_EQ(got->start_time, want->start_time) << line;
        EXPECT_EQ(got->rss_pages, want->rss_pages) << line;
    }
    // Enough of them well-formed for the comparison to mean something.
    EXPECT_GT(parsed, 2000);
}

TEST(PidStatParse, KernelLineAndStatm)
{
    // The name itself holds "(x)", and field 25 holds the 20-digit all-ones limit, which is not
    // read; field 24 holds 678.
    const std::string line = "4242 (velto (x)) S 1 4242 4242 0 -1 4194560 3061 0 0 0 123 45 0 0 20 0 1 0 "
                             "987654 12345678 678 18446744073709551615 1 1 0 0 0 0 0 0 0 0 0 0 17 3 0 0\n";
    const std::optional<PidStat> stat = parse_pid_stat(line);
    ASSERT_TRUE(stat);
    EXPECT_EQ(stat->comm, "velto (x)");
    EXPECT_EQ(stat->state, 'S');
    EXPECT_EQ(stat->ppid, 1u);
    EXPECT_EQ(stat->flags, 4194560u);
    EXPECT_EQ(stat->utime, 123u);
    EXPECT_EQ(stat->stime, 45u);
    EXPECT_EQ(stat->threads, 1u);
    EXPECT_EQ(stat->start_time, 987654u);
    EXPECT_EQ(stat->rss_pages, 678u);

    // statm's second field is the resident count; a tab separates like a space, while a missing or
    // negative second field gives nothing.
    const std::pair<const char*, std::optional<std::uint64_t>> statm[] = {
        {"2000 678 100 5 0 300 0\n", 678}, {"2000\t678", 678}, {"2000", std::nullopt}, {"", std::nullopt},
        {"2000 -1 3", std::nullopt},
    };
    for (const auto& [text, resident] : statm) EXPECT_EQ(parse_pid_statm_resident(text), resident) << text;
}

TEST(PidStatParse, KernelThreadsAndEndedProcessesAreToldApart)
{
    // Kernel threads are recognised from the flags field (field 9), and an ended process from the
    // state together with the thread count in field 20.
    const struct {
        const char* line;
        bool kernel_thread;
        bool ended;
    } cases[] = {
        // kthreadd as the kernel writes it.
        {"2 (kthreadd) S 0 0 0 0 -1 2129984 0 0 0 0 0 0 0 0 20 0 1 0 28 0 0 18446744073709551615 0 0 0 0", true, false},
        // A child that exited and was not reaped.
        {"23770 (python3) Z 23686 23680 16134 0 -1 4227148 223 0 0 0 3 0 0 0 20 0 1 0 63331 0 0 1 0", false, true},
        // A leader thread that ended while another thread runs on.
        {"23796 (lz) Z 23795 23680 16134 0 -1 4227084 120 0 0 0 1 0 0 0 20 0 2 0 63425 0 0 1 0", false, false},
        {"9 (bash) S 1 9 9 0 -1 4194560 0 0 0 0 1 1 0 0 20 0 1 0 50 0 0 1 0", false, false},
        {"9 (bash) X 1 9 9 0 -1 4194560 0 0 0 0 1 1 0 0 20 0 1 0 50 0 0 1 0", false, true},
    };
    // Every line must parse first, so a wrong classification cannot pass as a rejected line.
    for (const auto& c : cases) {
        const std::optional<PidStat> stat = parse_pid_stat(c.line);
        ASSERT_TRUE(stat) << c.line;
        EXPECT_EQ(platform::linux_proc::is_kernel_thread(*stat), c.kernel_thread) << c.line;
        EXPECT_EQ(platform::linux_proc::has_ended(*stat), c.ended) << c.line;
    }
}

} // namespace
} // namespace velto
