/*
 * Parses the text of Linux /proc files into plain records: the system-wide stat, cpuinfo, meminfo,
 * a process's stat and statm, net/dev, mountinfo and diskstats, plus udev's \x-escaped labels.
 * Each parser walks a string_view with next_line and next_field, which cut a piece off the front
 * and advance the view. A line without the expected shape is dropped instead of failing the whole
 * text; only parse_net_dev fails, on a bad header, and the per-process parsers fail on any missing
 * field. Those per-process parsers use RecordFields, whose skip() passes over unwanted fields
 * eight bytes at a time.
 */
#include "platform/linux/proc_parse.hpp"

#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace velto::platform::linux_proc {
namespace {

// Splits off the next line (without its line feed).
bool next_line(std::string_view& text, std::string_view& line)
{
    // A text ending in a line feed yields no empty last line: after "a\n" the text is empty and
    // the loop stops.
    if (text.empty()) return false;
    std::size_t end = text.find('\n');
    if (end == std::string_view::npos) {
        line = text;
        text = {};
    } else {
        line = text.substr(0, end);
        text.remove_prefix(end + 1);
    }
    return true;
}

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// Splits off the next run of non-blank characters.
bool next_field(std::string_view& text, std::string_view& field)
{
    std::size_t start = 0;
    while (start < text.size() && is_blank(text[start])) ++start;
    // Only spaces and tabs separate here; the view is left just after the field, at its trailing
    // blank if it has one.
    if (start == text.size()) return false;
    std::size_t end = start;
    while (end < text.size() && !is_blank(text[end])) ++end;
    field = text.substr(start, end - start);
    text.remove_prefix(end);
    return true;
}

// The fields of a one-line record of numbers (a process's stat after its
// name, statm). Any byte up to the space ends a field. These lines are read
// for every process in every cycle, so the fields nobody asks for are
// stepped over eight bytes at a time.
class RecordFields {
public:
    // begin_ is kept so skip() can tell that a field starts at the very first byte.
    RecordFields(const char* begin, const char* end) : begin_(begin), at_(begin), end_(end) {}

    bool next(std::string_view& field)
    {
        while (at_ != end_ && is_separator(*at_)) ++at_;
        if (at_ == end_) return false;
        const char* const start = at_;
        while (at_ != end_ && !is_separator(*at_)) ++at_;
        field = std::string_view(start, static_cast<std::size_t>(at_ - start));
        return true;
    }

    // As `count` calls of next() whose fields are not wanted: moves to the
    // start of the field after them. A field starts wherever a non-separator
    // follows a separator (or the start of the text).
    void skip(int count)
    {
        // Skipping count fields means stopping at the (count+1)th field start met from here,
        // whether at_ sits on a field or on the separator after one.
        int starts_wanted = count + 1;
        bool previous_separates = at_ == begin_ || is_separator(at_[-1]);
        constexpr std::uint64_t kHigh = 0x8080808080808080ull;
        while (end_ - at_ >= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, at_, 8); // little-endian: byte i is bits 8i to 8i+7
            // High bit of each byte set where that byte is a separator (at most
            // ' '): adding 0x5F carries a 7-bit value into bit 7 exactly when it
            // exceeds 0x20; bytes from 0x80 up are never separators.
            const std::uint64_t separators = ~(((word & ~kHigh) + 0x5F5F5F5F5F5F5F5Full) | word) & kHigh;
            // For the bytes "12 345 6" with previous_separates true, separators marks bytes 2 and
            // 6, this shift marks bytes 3 and 7 plus byte 0, and starts holds bytes 0, 3 and 7;
            // skip(1) stops at the second, bit 31, so at_ moves 31 / 8 = 3 bytes onto "345".
            const std::uint64_t separator_before = (separators << 8) | (previous_separates ? 0x80u : 0u);
            // A word holds few fields, so the starts are taken one by one.
            for (std::uint64_t starts = ~separators & kHigh & separator_before; starts != 0; starts &= starts - 1) {
                if (--starts_wanted == 0) {
                    at_ += std::countr_zero(starts) / 8;
                    return;
                }
            }
            // The last byte's flag carries into the next word, standing in for the flag the shift
            // pushed out.
            previous_separates = (separators >> 63) != 0;
            at_ += 8;
        }
        // Fewer than eight bytes remain, so the same count is done a byte at a time; running out
        // leaves at_ at end_, so the next next() fails.
        for (; at_ != end_; ++at_) {
            const bool separates = is_separator(*at_);
            if (!separates && previous_separates && --starts_wanted == 0) return;
            previous_separates = separates;
        }
    }

private:
    // Any byte up to 0x20, including tab, line feed and NUL, separates fields.
    static bool is_separator(char c) { return static_cast<unsigned char>(c) <= ' '; }

    const char* const begin_;
    const char* at_;
    const char* const end_;
};

template <class T>
bool parse_number(std::string_view text, T& value)
{
    // The whole field must be a number: "12a", an empty field, a leading plus, a minus for an
    // unsigned T, and values beyond T's range all fail.
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    return ec == std::errc() && end == text.data() + text.size();
}

bool next_number(std::string_view& text, std::uint64_t& value)
{
    std::string_view field;
    return next_field(text, field) && parse_number(field, value);
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b)
{
    std::uint64_t sum = a + b;
    // Wrapping shows as a sum below a: UINT64_MAX - 1 plus 5 wraps to 3, so the result is
    // UINT64_MAX.
    return sum < a ? UINT64_MAX : sum;
}

std::optional<CpuTimes> parse_cpu_counters(std::string_view rest)
{
    // user nice system idle iowait irq softirq steal guest guest_nice; old
    // kernels stop after idle.
    std::uint64_t values[8] = {};
    int count = 0;
    // At most eight counters are read; any further ones on the line are neither summed nor
    // checked.
    for (; count < 8; ++count) {
        if (!next_number(rest, values[count])) break;
    }
    if (count < 4) return std::nullopt;
    CpuTimes times;
    for (int i = 0; i < count; ++i) times.total = saturating_add(times.total, values[i]);
    // Idle includes the fifth value, iowait, when present; for "10 0 5 80 5" total is 100 and idle
    // 85.
    times.idle = saturating_add(values[3], count > 4 ? values[4] : 0);
    return times;
}

std::string unescape_octal(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a backslash followed by three octal digits, the first 0 to 3 so the value fits a
        // byte, is decoded; "a\040b" gives "a b", and any other backslash is kept.
        if (text[i] == '\\' && text.size() - i >= 4) {
            const char a = text[i + 1], b = text[i + 2], c = text[i + 3];
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
                out += static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0'));
                i += 3;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

} // namespace

StatFile parse_stat(std::string_view text)
{
    StatFile stat;
    std::string_view line;
    while (next_line(text, line)) {
        if (line.starts_with("processes ")) {
            std::string_view rest = line.substr(10);
            std::uint64_t forks = 0;
            if (next_number(rest, forks)) stat.forks = forks;
            continue;
        }
        // Lines labelled cpu or cpuN carry counters; a label whose tail is not a number, or a line
        // with fewer than four counters, is skipped.
        if (line.substr(0, 3) != "cpu") continue;
        std::string_view rest = line;
        std::string_view label;
        if (!next_field(rest, label)) continue;
        std::optional<CpuTimes> times = parse_cpu_counters(rest);
        if (!times) continue;
        if (label == "cpu") {
            stat.all = *times;
            continue;
        }
        unsigned id = 0;
        if (!parse_number(label.substr(3), id)) continue;
        stat.processors.push_back({id, *times});
    }
    return stat;
}

std::vector<std::pair<unsigned, std::string>> parse_cpu_brands(std::string_view text)
{
    std::vector<std::pair<unsigned, std::string>> brands;
    std::string_view line;
    while (next_line(text, line)) {
        // Each "processor" line starts an entry, and the first "model name" after it fills that
        // entry; later ones are ignored. A model name before any processor line is dropped, and an
        // entry that never gets one keeps an empty name.
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view key = line.substr(0, colon);
        while (!key.empty() && is_blank(key.back())) key.remove_suffix(1);
        std::string_view value = line.substr(colon + 1);
        if (!value.empty() && value.front() == ' ') value.remove_prefix(1);
        if (key == "processor") {
            unsigned id = 0;
            if (parse_number(value, id)) brands.emplace_back(id, std::string());
        } else if (key == "model name" && !brands.empty() && brands.back().second.empty()) {
            brands.back().second = std::string(value);
        }
    }
    return brands;
}

MeminfoValues parse_meminfo(std::string_view text)
{
    MeminfoValues values;
    std::string_view line;
    while (next_line(text, line)) {
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) continue;
        std::string_view key = line.substr(0, colon);
        std::string_view rest = line.substr(colon + 1);
        std::uint64_t amount = 0;
        if (!next_number(rest, amount)) continue;
        std::string_view unit;
        // Amounts in kB become bytes, saturating at UINT64_MAX: "MemTotal: 16 kB" gives 16384.
        // Amounts without a unit stay as written, unknown keys are ignored, and absent keys leave
        // MeminfoValues' own starting values.
        if (next_field(rest, unit) && unit == "kB") amount = amount > UINT64_MAX / 1024 ? UINT64_MAX : amount * 1024;
        if (key == "MemTotal")
            values.total = amount;
        else if (key == "MemAvailable")
            values.available = amount;
        else if (key == "MemFree")
            values.free = amount;
        else if (key == "Buffers")
            values.buffers = amount;
        else if (key == "Cached")
            values.cached = amount;
        else if (key == "SwapTotal")
            values.swap_total = amount;
        else if (key == "SwapFree")
            values.swap_free = amount;
    }
    return values;
}

std::optional<PidStat> parse_pid_stat(std::string_view text)
{
    // The name may hold spaces and parentheses of its own, so it runs to the
    // last ')' of the line.
    std::size_t open = text.find('(');
    // memrchr, not rfind: this runs for every process in every cycle, and
    // the line's tail after the name is long.
    const void* last = text.empty() ? nullptr : ::memrchr(text.data(), ')', text.size());
    if (open == std::string_view::npos || last == nullptr) return std::nullopt;
    std::size_t close = static_cast<std::size_t>(static_cast<const char*>(last) - text.data());
    // For "42 (a) b) S 1 ..." the name is "a) b"; a text lacking '(' or ')', or with its last ')'
    // before the first '(', is refused.
    if (close < open) return std::nullopt;
    PidStat stat;
    stat.comm = text.substr(open + 1, close - open - 1);
    RecordFields fields(text.data() + close + 1, text.data() + text.size());
    // Fields from 3 on: state, ppid, ..., flags (9), ..., utime (14), stime
    // (15), ..., num_threads (20), itrealvalue, starttime (22), vsize, rss (24).
    std::string_view state, ppid, flags, utime, stime, threads, start_time, rss;
    // After state (field 3) and ppid (4), the skips pass over fields 5–8, 10–13, 16–19, 21 and 23,
    // so each next() lands on the field the list above names.
    if (!fields.next(state) || !fields.next(ppid)) return std::nullopt;
    fields.skip(4);
    if (!fields.next(flags)) return std::nullopt;
    fields.skip(4);
    if (!fields.next(utime) || !fields.next(stime)) return std::nullopt;
    fields.skip(4);
    if (!fields.next(threads)) return std::nullopt;
    fields.skip(1);
    if (!fields.next(start_time)) return std::nullopt;
    fields.skip(1);
    if (!fields.next(rss)) return std::nullopt;
    // state is never empty, because next() only yields fields of at least one byte.
    stat.state = state.front();
    if (!parse_number(ppid, stat.ppid) || !parse_number(flags, stat.flags) || !parse_number(utime, stat.utime) ||
        !parse_number(stime, stat.stime) || !parse_number(threads, stat.threads) ||
        !parse_number(start_time, stat.start_time))
        return std::nullopt;
    // rss is signed in the kernel's text; a negative value means nothing resident.
    if (rss.front() == '-')
        stat.rss_pages = 0;
    else if (!parse_number(rss, stat.rss_pages))
        return std::nullopt;
    return stat;
}

bool is_kernel_thread(const PidStat& stat)
{
    constexpr std::uint64_t kKernelThreadFlag = 0x00200000;
    return (stat.flags & kKernelThreadFlag) != 0;
}

// A zombie that still counts more than one thread is not treated as ended.
bool has_ended(const PidStat& stat) { return stat.state == 'X' || (stat.state == 'Z' && stat.threads <= 1); }

std::optional<std::uint64_t> parse_pid_statm_resident(std::string_view text)
{
    // size resident shared text lib data dt
    RecordFields fields(text.data(), text.data() + text.size());
    std::string_view size, resident;
    std::uint64_t pages = 0;
    // The first field, size, only has to be present; it is not parsed.
    if (!fields.next(size) || !fields.next(resident) || !parse_number(resident, pages)) return std::nullopt;
    return pages;
}

std::optional<std::vector<NetDevLine>> parse_net_dev(std::string_view text)
{
    std::string_view line;
    // Both header lines must contain '|', or the text is not taken as a device table at all.
    if (!next_line(text, line) || line.find('|') == std::string_view::npos) return std::nullopt;
    if (!next_line(text, line) || line.find('|') == std::string_view::npos) return std::nullopt;
    std::vector<NetDevLine> lines;
    while (next_line(text, line)) {
        // The name is what precedes the last colon, without leading blanks; rx_bytes is the first
        // number after it and tx_bytes the ninth. The seven numbers between must parse but are
        // dropped, and a line with fewer numbers is skipped.
        std::size_t colon = line.rfind(':');
        if (colon == std::string_view::npos) continue;
        std::string_view name = line.substr(0, colon);
        while (!name.empty() && is_blank(name.front())) name.remove_prefix(1);
        std::string_view rest = line.substr(colon + 1);
        NetDevLine entry;
        entry.name = std::string(name);
        std::uint64_t ignored = 0;
        if (!next_number(rest, entry.rx_bytes)) continue;
        bool complete = true;
        for (int i = 0; i < 7 && complete; ++i) complete = next_number(rest, ignored);
        if (!complete || !next_number(rest, entry.tx_bytes)) continue;
        lines.push_back(std::move(entry));
    }
    return lines;
}

std::vector<MountEntry> parse_mountinfo(std::string_view text)
{
    // id parent major:minor root mount-point options [optional...] - type source super-options
    std::vector<MountEntry> mounts;
    std::string_view line;
    while (next_line(text, line)) {
        std::string_view rest = line;
        std::string_view id, parent, device, root, mount_point, field;
        if (!next_field(rest, id) || !next_field(rest, parent) || !next_field(rest, device) ||
            !next_field(rest, root) || !next_field(rest, mount_point))
            continue;
        bool separator = false;
        // Optional fields run up to the lone "-"; a line without it is skipped.
        while (next_field(rest, field)) {
            if (field == "-") {
                separator = true;
                break;
            }
        }
        std::string_view fs_type, source;
        if (!separator || !next_field(rest, fs_type)) continue;
        // A missing source is kept as an empty string.
        if (!next_field(rest, source)) source = {};
        std::size_t colon = device.find(':');
        MountEntry entry;
        // The device must be two numbers joined by a colon, or the line is skipped.
        if (colon == std::string_view::npos || !parse_number(device.substr(0, colon), entry.major) ||
            !parse_number(device.substr(colon + 1), entry.minor))
            continue;
        entry.mount_point = unescape_octal(mount_point);
        entry.fs_type = unescape_octal(fs_type);
        entry.source = unescape_octal(source);
        mounts.push_back(std::move(entry));
    }
    return mounts;
}

std::vector<DiskCounters> parse_diskstats(std::string_view text)
{
    // major minor name reads merged sectors-read ms writes merged sectors-written ...
    std::vector<DiskCounters> disks;
    std::string_view line;
    while (next_line(text, line)) {
        std::string_view rest = line;
        std::string_view major, minor, name;
        DiskCounters counters;
        std::uint64_t ignored = 0;
        if (!next_field(rest, major) || !next_field(rest, minor) || !next_field(rest, name) ||
            !parse_number(major, counters.major) || !parse_number(minor, counters.minor))
            continue;
        // Of the numbers after the name, the third is sectors read and the seventh sectors
        // written; a line with fewer than seven is skipped.
        if (!next_number(rest, ignored) || !next_number(rest, ignored) || !next_number(rest, counters.sectors_read) ||
            !next_number(rest, ignored) || !next_number(rest, ignored) || !next_number(rest, ignored) ||
            !next_number(rest, counters.sectors_written))
            continue;
        disks.push_back(counters);
    }
    return disks;
}

std::string decode_udev_label(std::string_view name)
{
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        // Only \x followed by two hex digits is decoded, so "My\x20Disk" gives "My Disk" while
        // "\xZ1" stays as written.
        if (name[i] == '\\' && name.size() - i >= 4 && name[i + 1] == 'x') {
            int high = hex_value(name[i + 2]);
            int low = hex_value(name[i + 3]);
            if (high >= 0 && low >= 0) {
                out += static_cast<char>(high * 16 + low);
                i += 3;
                continue;
            }
        }
        out += name[i];
    }
    return out;
}

} // namespace velto::platform::linux_proc
