// settings.toml's text: reading it key by key, and the text a save writes
// over it, which changes only the lines of the keys it writes.
#include <algorithm>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "config/settings.hpp"
#include "core/json_write.hpp"
#include "core/toml_read.hpp"
#include "core/unicode.hpp"
#include "platform/files.hpp"

namespace velto {
namespace {

// Causes in notices and logs are cut here: a value of megabytes is not repeated.
constexpr std::size_t kLongestCause = 160;

// One line of a text, without its line end.
struct Line {
    std::string_view text;
    std::string_view end; // "\n", "\r\n" or nothing (the last line)
};

// The lines of a text one at a time: a file of millions of lines is read
// without a table of them all.
class LineCursor {
public:
    explicit LineCursor(std::string_view text) : rest_(text) {}

    bool done() const { return rest_.empty(); }
    // The number (from 1) of the line `next` gave last.
    std::size_t number() const { return number_; }

    Line next()
    {
        const std::size_t feed = rest_.find('\n');
        Line line{rest_.substr(0, feed), {}};
        if (feed != std::string_view::npos) {
            line.end = rest_.substr(feed, 1);
            if (line.text.ends_with('\r')) {
                line.text.remove_suffix(1);
                line.end = rest_.substr(feed - 1, 2);
            }
        }
        rest_.remove_prefix(line.text.size() + line.end.size());
        ++number_;
        return line;
    }

private:
    std::string_view rest_;
    std::size_t number_ = 0;
};

std::vector<Line> split_lines(std::string_view text)
{
    std::vector<Line> lines;
    lines.reserve(static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1);
    for (LineCursor cursor(text); !cursor.done();) lines.push_back(cursor.next());
    return lines;
}

// What follows a value on its line when it is a comment (with the blanks
// before it), else nothing. `column` counts characters from 1.
std::string trailing_comment(std::string_view line, std::size_t column)
{
    std::size_t at = 0;
    for (std::size_t c = 1; c < column && at < line.size(); ++c) {
        ++at;
        while (at < line.size() && (static_cast<unsigned char>(line[at]) & 0xC0) == 0x80) ++at;
    }
    const std::string_view rest = line.substr(at);
    return trim_white_space(rest).starts_with('#') ? std::string(rest) : std::string();
}

// Names the first faults and counts the others; the text of one is made
// only when it is named.
template <class Told>
void add_fault(SettingsReading& reading, Told told)
{
    if (reading.faults.size() < kNamedSettingsFaults)
        reading.faults.push_back(told());
    else
        ++reading.more_faults;
}

class TextReader {
public:
    explicit TextReader(SettingsReading& reading) : reading_(reading) {}

    // A key of the top level with the lines it stands on (none when it
    // cannot be placed).
    void take(const std::string& key, const Value& value, std::optional<SettingsKeyLines> place)
    {
        const auto index = settings_key_index(key);
        if (!index) return;
        if (place)
            reading_.places[*index].push_back(std::move(*place));
        else
            reading_.placed = false;
        if (seen_.test(*index)) {
            if (reading_.read.test(*index))
                copy_settings_keys(UserSettings{}, reading_.settings, SettingsKeys().set(*index));
            reading_.read.reset(*index);
            add_fault(reading_, [&] { return key + " (given twice)"; });
            return;
        }
        seen_.set(*index);
        UserSettings trial = reading_.settings;
        if (Status s = read_user_settings(Value::object({{key, value}}), trial); !s) {
            // The fault names the key itself.
            std::string_view cause = s.error().message();
            if (const std::string named = "key `" + key + "`: "; cause.starts_with(named))
                cause.remove_prefix(named.size());
            add_fault(reading_, [&] { return key + " (" + shortened(cause, kLongestCause) + ")"; });
            return;
        }
        reading_.settings = std::move(trial);
        reading_.read.set(*index);
    }

    // A line that could not be read: the key it was meant for (a dotted key
    // names its first part), else the line itself, is told.
    void broken_line(std::string_view trimmed, std::size_t number, std::size_t last, bool in_table)
    {
        const auto index =
            in_table ? std::nullopt : settings_key_index(trimmed.substr(0, trimmed.find_first_of("=. \t")));
        if (!index) {
            add_fault(reading_, [&] { return fmt::format("line {} (not valid TOML)", number); });
            return;
        }
        reading_.places[*index].push_back({number, last, {}});
        if (seen_.test(*index)) return;
        seen_.set(*index);
        add_fault(reading_,
                  [&] { return fmt::format("{} (line {} is not valid TOML)", kSettingsKeys[*index].name, number); });
    }

    // A key of ours that stands in a table: settings.toml has none, so a
    // stray header line must not hide the keys below it (the telemetry
    // answer and the id among them). The first of each is read there when
    // the top level does not have the key.
    void below_table(const std::string& key, const Value& value, std::size_t line, std::string_view table)
    {
        const auto index = settings_key_index(key);
        if (index && !below_.test(*index))
            below_.set(*index), below_tables_.push_back({*index, line, std::string(table), value});
    }

    void finish()
    {
        for (const BelowTable& found : below_tables_) {
            if (seen_.test(found.index)) continue;
            const std::string name(kSettingsKeys[found.index].name);
            take(name, found.value, SettingsKeyLines{found.line, found.line, {}});
            if (!reading_.read.test(found.index)) continue; // told as a fault
            reading_.below_table.set(found.index);
            reading_.moved.push_back(
                fmt::format("{} (line {}, below {})", name, found.line, shortened(found.table, 60)));
        }
    }

private:
    struct BelowTable {
        std::size_t index;
        std::size_t line;
        std::string table;
        Value value;
    };

    SettingsReading& reading_;
    SettingsKeys seen_;
    SettingsKeys below_;
    std::vector<BelowTable> below_tables_;
};

void read_document(std::string_view text, const Value& document, const std::vector<TomlKeyPlace>& places,
                   SettingsReading& reading)
{
    const std::vector<Line> lines = split_lines(text);
    TextReader reader(reading);
    std::vector<bool> in_key(lines.size() + 1, false);
    for (const TomlKeyPlace& place : places) {
        if (place.table) continue; // a header's line is where the table starts
        for (std::size_t l = place.first_line; l <= place.last_line && l <= lines.size(); ++l) in_key[l] = true;
    }
    // By name: a file may hold any number of keys that are not ours.
    std::unordered_map<std::string_view, const TomlKeyPlace*> place_of;
    place_of.reserve(places.size());
    for (const TomlKeyPlace& place : places) place_of.emplace(place.key, &place);
    for (const auto& member : document.as_object()) {
        const std::string& key = member.first;
        const Value& value = member.second;
        const auto found = place_of.find(key);
        const TomlKeyPlace* place = found == place_of.end() ? nullptr : found->second;
        std::optional<SettingsKeyLines> lines_of_key;
        if (place && !place->table && place->last_line >= 1 && place->last_line <= lines.size())
            lines_of_key = SettingsKeyLines{place->first_line, place->last_line,
                                            trailing_comment(lines[place->last_line - 1].text, place->end_column)};
        reader.take(key, value, std::move(lines_of_key));
        if (value.kind() == Value::Kind::Object)
            for (const auto& [inner, inner_value] : value.as_object())
                reader.below_table(inner, inner_value, inner_value.line(), "[" + key + "]");
    }
    // Every line outside the keys' values that opens with a bracket is a
    // table header: the first one ends the top level.
    for (std::size_t l = 1; l <= lines.size(); ++l) {
        if (!in_key[l] && trim_white_space(lines[l - 1].text).starts_with('[')) {
            reading.first_table_line = l;
            break;
        }
    }
    reader.finish();
}

// The delimiter of the multi-line string a line leaves open, read from
// inside the one `open` that an earlier line left open (none: empty).
// Quotes in comments and one-line strings open nothing.
std::string_view open_after(std::string_view text, std::string_view open)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        if (!open.empty()) {
            if (c == '\\' && open[0] == '"') {
                i += 2;
            } else if (text.substr(i).starts_with(open)) {
                i += 3;
                // A closing run of up to five quotes ends with the last three.
                for (int extra = 0; extra < 2 && i < text.size() && text[i] == open[0]; ++extra) ++i;
                open = {};
            } else {
                ++i;
            }
            continue;
        }
        if (c == '#') break;
        if (c != '"' && c != '\'') {
            ++i;
            continue;
        }
        if (const std::string_view three = c == '"' ? "\"\"\"" : "'''"; text.substr(i).starts_with(three)) {
            open = three;
            i += 3;
            continue;
        }
        for (++i; i < text.size() && text[i] != c; ++i)
            if (c == '"' && text[i] == '\\') ++i;
        ++i;
    }
    return open;
}

// A text that is not TOML as a whole, piece by piece as the save writes it:
// a line, or the lines of a multi-line string with the key it is the value
// of, which is never read from inside.
void read_lines(std::string_view text, SettingsReading& reading)
{
    TextReader reader(reading);
    std::optional<std::string> table; // the header the lines stand below
    for (LineCursor cursor(text); !cursor.done();) {
        // A piece: the line, or the lines to the one that closes a
        // multi-line string it leaves open (the last line when none does).
        const Line first_line = cursor.next();
        const std::size_t number = cursor.number();
        Line last_line = first_line;
        for (std::string_view open = open_after(first_line.text, {}); !open.empty() && !cursor.done();)
            last_line = cursor.next(), open = open_after(last_line.text, open);
        const std::size_t last = cursor.number();
        const std::string_view line = first_line.text;
        const std::string_view piece(line.data(), static_cast<std::size_t>(last_line.text.data() - line.data()) +
                                                      last_line.text.size());
        const std::string_view trimmed = trim_white_space(line);
        if (trimmed.empty() || trimmed.front() == '#') continue;
        std::vector<TomlKeyPlace> places;
        // A piece is no file's start: a byte-order mark there is a stray
        // character, not one the reading skips.
        auto parsed = is_valid_utf8(piece) && !piece.starts_with(kByteOrderMark)
                          ? parse_toml(piece, &places)
                          : Result<Value>(Error("not readable text"));
        if (!parsed) {
            reader.broken_line(trimmed, number, last, table.has_value());
            continue;
        }
        if (trimmed.front() == '[') {
            table = std::string(trimmed.substr(0, trimmed.find(']', trimmed.find_first_not_of('[')) + 1));
            if (!reading.first_table_line) reading.first_table_line = number;
            continue;
        }
        for (const auto& member : parsed->as_object()) {
            const std::string& key = member.first;
            const Value& value = member.second;
            if (table) {
                reader.below_table(key, value, number, *table);
                continue;
            }
            const auto place =
                std::find_if(places.begin(), places.end(), [&](const TomlKeyPlace& p) { return p.key == key; });
            std::optional<SettingsKeyLines> lines_of_key;
            if (place != places.end() && !place->table)
                lines_of_key = SettingsKeyLines{number, last, trailing_comment(last_line.text, place->end_column)};
            reader.take(key, value, std::move(lines_of_key));
        }
    }
    reader.finish();
}

// A text no choice has reads as the default choice, and is told.
void fall_back_to_known_choices(SettingsReading& reading)
{
    const UserSettings defaults;
    for (std::size_t i = 0; i < kUserSettingsKeyCount; ++i) {
        const SettingsKey& key = kSettingsKeys[i];
        if (key.choices.empty()) continue;
        const auto member = std::get<std::string UserSettings::*>(key.member);
        std::string& text = reading.settings.*member;
        if (std::find(key.choices.begin(), key.choices.end(), text) != key.choices.end()) continue;
        if (reading.read.test(i))
            add_fault(reading, [&] {
                return fmt::format("{} ({} is not one of {})", key.name, shortened(json_quote(text), 60),
                                   fmt::join(key.choices, ", "));
            });
        text = defaults.*member;
    }
    // Kept as written, but told all the same: the user meant one of the modes.
    const std::string& mode = reading.settings.tray_display_mode;
    if (reading.read.test(*settings_key_index("tray_display_mode")) &&
        std::find(std::begin(kTrayDisplayModeChoices), std::end(kTrayDisplayModeChoices), mode) ==
            std::end(kTrayDisplayModeChoices))
        add_fault(reading, [&] {
            return fmt::format("tray_display_mode ({} is not one of {}; tray_show_text decides)",
                               shortened(json_quote(mode), 60), fmt::join(kTrayDisplayModeChoices, ", "));
        });
}

} // namespace

SettingsReading read_user_settings_text(std::string_view file_text)
{
    const std::string_view text = toml_document(file_text);
    SettingsReading reading;
    std::vector<TomlKeyPlace> places;
    auto document = is_valid_utf8(file_text) ? parse_toml(file_text, &places)
                                             : Result<Value>(Error("stream did not contain valid UTF-8"));
    if (document) {
        read_document(text, *document, places, reading);
    } else {
        read_lines(text, reading);
        // Where a key of ours stands, even on a line that could not be read,
        // the file's lines stay as written until that key is saved.
        if (reading.read.none() && unread_settings_keys(reading).none())
            reading.unreadable = shortened(document.error().message(), kLongestCause);
    }
    fall_back_to_known_choices(reading);
    return reading;
}

SettingsKeys unread_settings_keys(const SettingsReading& reading)
{
    SettingsKeys unread;
    for (std::size_t i = 0; i < kUserSettingsKeyCount; ++i)
        if (!reading.read.test(i) && !reading.places[i].empty()) unread.set(i);
    return unread;
}

Result<MergedSettingsText> merge_settings_text(std::string_view current, const SettingsReading& reading,
                                               const UserSettings& settings, SettingsKeys write)
{
    const std::string_view document = toml_document(current);
    const std::string mark(current.substr(0, current.size() - document.size()));
    current = document;

    // What the user wrote where nothing could be read stays as written, until
    // a save writes that key.
    const SettingsKeys unread = unread_settings_keys(reading);
    const SettingsKeys keep = (reading.read | unread) & ~write;
    UserSettings merged = settings;
    copy_settings_keys(reading.settings, merged, reading.read & ~write);
    auto fresh = settings_to_toml(merged);
    if (!fresh) return std::move(fresh).error();
    // The file gives way whole to the record's own text: nothing of it is lost
    // unseen when there was anything in it.
    const MergedSettingsText whole{*fresh, !trim_white_space(current).empty(), unread, true};
    if (reading.unreadable || !reading.placed) return whole;

    // Line by line as they come: a file of millions of lines is not copied
    // into a table as large. A key's line is replaced at most once.
    const std::size_t line_count = static_cast<std::size_t>(std::count(current.begin(), current.end(), '\n')) +
                                   (current.empty() || current.ends_with('\n') ? 0 : 1);
    std::map<std::size_t, std::string> replaced;
    std::vector<bool> dropped(line_count, false);
    std::string inserted;
    SettingsKeys replaced_unread;
    for (std::size_t i = 0; i < kUserSettingsKeyCount; ++i) {
        const bool moved = reading.below_table.test(i);
        if (keep.test(i) && !moved) continue;
        const auto& places = reading.places[i];
        if (unread.test(i)) replaced_unread.set(i);
        for (const SettingsKeyLines& place : places)
            for (std::size_t l = place.first; l <= place.last && l <= line_count; ++l) dropped[l - 1] = true;
        if (places.empty() || moved) {
            inserted += settings_key_line(merged, i) + "\n";
            continue;
        }
        const SettingsKeyLines& first = places.front();
        if (first.first < 1 || first.first > line_count) return whole;
        replaced[first.first - 1] = settings_key_line(merged, i) + first.trailing;
        dropped[first.first - 1] = false;
    }

    // New keys go at the end of the top level, above the blank lines and
    // comments that lead into the first table.
    std::size_t insert_at = line_count;
    if (reading.first_table_line) {
        const std::size_t above_table = std::min(*reading.first_table_line - 1, line_count);
        insert_at = 0;
        for (LineCursor cursor(current); cursor.number() < above_table;) {
            const std::string_view above = trim_white_space(cursor.next().text);
            if (!above.empty() && !above.starts_with('#')) insert_at = cursor.number();
        }
    }
    std::string text = mark;
    text.reserve(mark.size() + current.size() + inserted.size());
    LineCursor cursor(current);
    for (std::size_t l = 0; l <= line_count; ++l) {
        if (l == insert_at) {
            if (text.size() > mark.size() && !text.ends_with('\n')) text += '\n';
            text += inserted;
        }
        if (l == line_count) break;
        const Line line = cursor.next();
        if (dropped[l]) continue;
        if (const auto written = replaced.find(l); written != replaced.end())
            text.append(written->second).append(line.end.empty() ? "\n" : line.end);
        else
            text.append(line.text).append(line.end);
    }

    // What the text reads must be what was meant; where the lines around a
    // key change how it reads (a key of ours inside a multi-line value, a
    // table), the record's own text is written instead. The keys kept
    // unread are what they were: nothing is asked of them.
    if (text.size() > platform::kMaxWholeFileSize) return whole;
    const SettingsKeys meant = kAllSettingsKeys & ~(unread & keep);
    const SettingsReading again = read_user_settings_text(text);
    const SettingsReading expected = read_user_settings_text(*fresh);
    if ((again.read & meant) != meant || (changed_settings_keys(again.settings, expected.settings) & meant).any())
        return whole;
    return MergedSettingsText{std::move(text), replaced_unread.any(), replaced_unread, false};
}

} // namespace velto
