#include "plugin/registry_text.hpp"

#include <fmt/format.h>

#include "core/record.hpp"
#include "core/toml_read.hpp"
#include "core/toml_write.hpp"
#include "core/unicode.hpp"

namespace velto {
namespace {

constexpr std::string_view kHeader = "# Managed by `velto-tui plugins ...` \u2014 do not edit by hand.\n"
                                     "# To add or remove plugins, use the velto CLI or GUI.\n"
                                     "\n";

struct PluginsTomlFile {
    std::vector<ManagedPluginEntry> plugins;
};

const RecordSchema<ManagedPluginEntry>& entry_schema()
{
    static const RecordSchema<ManagedPluginEntry> schema = [] {
        RecordSchema<ManagedPluginEntry> s("struct ManagedPluginEntry");
        s.field("name", &ManagedPluginEntry::name, true)
            .field("command", &ManagedPluginEntry::command, true)
            .field("args", &ManagedPluginEntry::args)
            .field("enabled", &ManagedPluginEntry::enabled)
            .field("timeout_ms", &ManagedPluginEntry::timeout_ms)
            .field("description", &ManagedPluginEntry::description)
            .field("version", &ManagedPluginEntry::version)
            .field("author", &ManagedPluginEntry::author);
        return s;
    }();
    return schema;
}

} // namespace

// Element reader for the `plugins` list, found by read_value's list overload.
Status read_value(const Value& v, ManagedPluginEntry& out)
{
    ManagedPluginEntry entry;
    if (Status s = entry_schema().read(v, entry); !s) return s;
    out = std::move(entry);
    return {};
}

namespace {

const RecordSchema<PluginsTomlFile>& file_schema()
{
    static const RecordSchema<PluginsTomlFile> schema = [] {
        RecordSchema<PluginsTomlFile> s("struct PluginsTomlFile", /*allow_array_form=*/false);
        s.field("plugins", &PluginsTomlFile::plugins);
        return s;
    }();
    return schema;
}

// A multi-line basic string: each line escaped as a one-line string would
// be, joined by raw line feeds.
std::string multi_line_basic_string(std::string_view text)
{
    std::string out = "\"\"\"\n";
    for (;;) {
        const std::size_t line_feed = text.find('\n');
        const std::string quoted = toml_quote(text.substr(0, line_feed));
        out.append(quoted, 1, quoted.size() - 2);
        if (line_feed == std::string_view::npos) break;
        out += '\n';
        text.remove_prefix(line_feed + 1);
    }
    out += "\"\"\"";
    return out;
}

Status check_text(std::string_view field, std::string_view text)
{
    if (is_valid_utf8(text)) return {};
    return Error(fmt::format("{} is not valid UTF-8", field));
}

} // namespace

std::string toml_string(std::string_view text)
{
    bool has_backslash = false;
    bool has_line_feed = false;
    bool has_single_quote = false;
    bool literal_fits = true;
    int quote_run = 0;
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '\'') {
            has_single_quote = true;
            if (++quote_run >= 3) literal_fits = false;
        } else {
            quote_run = 0;
        }
        if (c == '\\') has_backslash = true;
        if (c == '\n')
            has_line_feed = true;
        else if (c != '\t' && (c < 0x20 || c == 0x7F))
            literal_fits = false;
    }
    if (!text.empty() && text.back() == '\'') literal_fits = false;

    std::string out;
    if (has_backslash && literal_fits) {
        // Keeps Windows-style paths readable: backslashes stay as they are.
        std::string_view quotes = (has_line_feed || has_single_quote) ? "'''" : "'";
        out += quotes;
        if (has_line_feed) out += '\n';
        out += text;
        out += quotes;
        return out;
    }
    return has_line_feed ? multi_line_basic_string(text) : toml_quote(text);
}

Result<std::string> render_plugins_toml(const std::vector<ManagedPluginEntry>& entries)
{
    std::string text(kHeader);
    for (const ManagedPluginEntry& entry : entries) {
        Status valid = check_text("name", entry.name);
        if (valid) valid = check_text("command", entry.command);
        for (const std::string& arg : entry.args)
            if (valid) valid = check_text("args", arg);
        if (valid) valid = check_text("description", entry.description);
        if (valid) valid = check_text("version", entry.version);
        if (valid) valid = check_text("author", entry.author);
        if (!valid) return std::move(valid).error();

        std::string args;
        for (const std::string& arg : entry.args) {
            if (!args.empty()) args += ", ";
            args += toml_string(arg);
        }
        text += "[[plugins]]\n";
        text += "name = " + toml_string(entry.name) + "\n";
        text += "command = " + toml_string(entry.command) + "\n";
        text += "args = [" + args + "]\n";
        text += std::string("enabled = ") + (entry.enabled ? "true" : "false") + "\n";
        text += "timeout_ms = " + std::to_string(entry.timeout_ms) + "\n";
        text += "description = " + toml_string(entry.description) + "\n";
        text += "version = " + toml_string(entry.version) + "\n";
        text += "author = " + toml_string(entry.author) + "\n";
        text += "\n";
    }
    return text;
}

Result<std::vector<ManagedPluginEntry>> parse_plugins_toml(std::string_view text)
{
    auto document = parse_toml(text);
    if (!document) return std::move(document).error();
    PluginsTomlFile file;
    if (Status s = file_schema().read(*document, file); !s) return std::move(s).error();
    return std::move(file.plugins);
}

} // namespace velto
