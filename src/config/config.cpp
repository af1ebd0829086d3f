/*
 * Loads velto.toml into a Config. Each TOML table is read through its own static RecordSchema, and
 * the plugins array is read entry by entry. The lower-cased name lists are then derived from the
 * names that were read. load_config picks the file (the explicit path, else the first default
 * location that exists), checks that it is UTF-8, parses it and rebuilds the derived lists.
 * load_config_or_defaults turns any failure into the defaults plus a shortened notice.
 */
#include "config/config.hpp"

#include "config/user_dir.hpp"
#include "core/log.hpp"
#include "core/record.hpp"
#include "core/toml_read.hpp"
#include "core/unicode.hpp"
#include "platform/files.hpp"

namespace velto {
namespace {

const log::Logger kConfigLog("config", log::Owner::Program);

const RecordSchema<GeneralConfig>& general_schema()
{
    // Each schema is built once, on its first call, and shared; name_keys_in_errors makes an error
    // about a bad value name its key.
    static const auto schema = [] {
        RecordSchema<GeneralConfig> s("struct GeneralConfig");
        s.name_keys_in_errors();
        s.field("refresh_ms", &GeneralConfig::refresh_ms).field("history_len", &GeneralConfig::history_len);
        return s;
    }();
    return schema;
}

const RecordSchema<DisplayConfig>& display_schema()
{
    static const auto schema = [] {
        RecordSchema<DisplayConfig> s("struct DisplayConfig");
        s.name_keys_in_errors();
        s.field("show_temps", &DisplayConfig::show_temps)
            .field("show_power", &DisplayConfig::show_power)
            .field("process_count", &DisplayConfig::process_count);
        return s;
    }();
    return schema;
}

const RecordSchema<AiConfig>& ai_schema()
{
    static const auto schema = [] {
        RecordSchema<AiConfig> s("struct AiConfig");
        s.name_keys_in_errors();
        s.field("vram_threshold_gb", &AiConfig::vram_threshold_gb)
            .field("known_ai_processes", &AiConfig::known_ai_processes);
        return s;
    }();
    return schema;
}

const RecordSchema<LhmConfig>& lhm_schema()
{
    static const auto schema = [] {
        RecordSchema<LhmConfig> s("struct LhmConfig");
        s.name_keys_in_errors();
        s.field("url", &LhmConfig::url);
        return s;
    }();
    return schema;
}

const RecordSchema<CategoriesConfig>& categories_schema()
{
    static const auto schema = [] {
        RecordSchema<CategoriesConfig> s("struct CategoriesConfig");
        s.name_keys_in_errors();
        s.field("dev_processes", &CategoriesConfig::dev_processes)
            .field("watch_processes", &CategoriesConfig::watch_processes)
            .field("watch_pids", &CategoriesConfig::watch_pids);
        return s;
    }();
    return schema;
}

const RecordSchema<TelemetryConfig>& telemetry_schema()
{
    static const auto schema = [] {
        RecordSchema<TelemetryConfig> s("struct TelemetryConfig");
        s.name_keys_in_errors();
        s.field("enabled", &TelemetryConfig::enabled)
            .field("endpoint", &TelemetryConfig::endpoint)
            .field("flush_interval_secs", &TelemetryConfig::flush_interval_secs);
        return s;
    }();
    return schema;
}

const RecordSchema<PluginConfig>& plugin_schema()
{
    static const auto schema = [] {
        RecordSchema<PluginConfig> s("struct PluginConfig");
        s.name_keys_in_errors();
        // true marks name and command as the required keys, matching PluginConfig's comments.
        s.field("name", &PluginConfig::name, true)
            .field("command", &PluginConfig::command, true)
            .field("args", &PluginConfig::args)
            .field("enabled", &PluginConfig::enabled)
            .field("timeout_ms", &PluginConfig::timeout_ms);
        return s;
    }();
    return schema;
}

// A section is read from a table or, by position, from an array, over a fresh
// default whose derived lists are empty: load_config fills them after the read.
template <class Section>
Status read_section(const Value& v, const RecordSchema<Section>& schema, Section& out)
{
    // Reading into a fresh value rather than into out means a failed read leaves out unchanged.
    Section section;
    if constexpr (std::is_same_v<Section, AiConfig>) {
        // Cleared because the section read from the file may list other names than the defaults
        // these lists were built from.
        section.known_ai_processes_lower.clear();
    } else if constexpr (std::is_same_v<Section, CategoriesConfig>) {
        section.dev_processes_lower.clear();
        section.watch_processes_lower.clear();
    }
    if (Status s = schema.read(v, section); !s) return s;
    out = std::move(section);
    return {};
}

Status read_plugins(const Value& v, std::vector<PluginConfig>& out)
{
    // Plugins must be an array; one bad entry fails the whole list and leaves out as it was.
    if (v.kind() != Value::Kind::Array) return invalid_type(v, "a sequence");
    std::vector<PluginConfig> plugins;
    for (const Value& entry : v.as_array()) {
        PluginConfig plugin;
        if (Status s = plugin_schema().read(entry, plugin); !s) return s;
        plugins.push_back(std::move(plugin));
    }
    out = std::move(plugins);
    return {};
}

const RecordSchema<Config>& config_schema()
{
    static const auto schema = [] {
        // The top level must be a table; each section key is handed to its own reader through
        // custom.
        RecordSchema<Config> s("struct Config", /*allow_array_form=*/false);
        s.name_keys_in_errors();
        s.custom("general", [](const Value& v, Config& c) { return read_section(v, general_schema(), c.general); })
            .custom("display", [](const Value& v, Config& c) { return read_section(v, display_schema(), c.display); })
            .custom("ai", [](const Value& v, Config& c) { return read_section(v, ai_schema(), c.ai); })
            .custom("lhm", [](const Value& v, Config& c) { return read_section(v, lhm_schema(), c.lhm); })
            .custom("categories",
                    [](const Value& v, Config& c) { return read_section(v, categories_schema(), c.categories); })
            .custom("telemetry",
                    [](const Value& v, Config& c) { return read_section(v, telemetry_schema(), c.telemetry); })
            .custom("plugins", [](const Value& v, Config& c) { return read_plugins(v, c.plugins); });
        return s;
    }();
    return schema;
}

// Must run after any read or change of the name lists, because the lower-case copies are not
// otherwise kept in step with them.
void rebuild_derived_lists(Config& config)
{
    config.ai.known_ai_processes_lower = lowercase_names(config.ai.known_ai_processes);
    config.categories.dev_processes_lower = lowercase_names(config.categories.dev_processes);
    config.categories.watch_processes_lower = lowercase_names(config.categories.watch_processes);
}

std::vector<std::filesystem::path> default_paths()
{
    // Order matters: the file in the working directory wins over the one in the user folder.
    std::vector<std::filesystem::path> candidates{"velto.toml"};
    if (auto dir = user_config_dir()) candidates.push_back(*dir / "velto.toml");
    return candidates;
}

} // namespace

std::vector<std::string> default_known_ai_processes()
{
    return {"ollama", "ollama_llama_server", "python", "lm_studio", "claude"};
}

std::vector<std::string> default_dev_processes()
{
    return {"code", "cargo", "rustc", "node", "npm", "git", "docker", "go"};
}

std::vector<std::string> lowercase_names(const std::vector<std::string>& names)
{
    std::vector<std::string> lower;
    lower.reserve(names.size());
    // Empty input gives an empty list; order and duplicates are kept.
    for (const std::string& name : names) lower.push_back(to_lower_full(name));
    return lower;
}

Result<Config> parse_config(std::string_view toml_text)
{
    auto document = parse_toml(toml_text);
    if (!document) return std::move(document).error();
    Config config;
    // Sections present in the file come back with empty lower-case lists, so callers must call
    // rebuild_derived_lists afterwards.
    if (Status s = config_schema().read(*document, config); !s) return std::move(s).error();
    return config;
}

Result<Config> load_config(const std::optional<std::filesystem::path>& explicit_path)
{
    // A file the user named must be read; only the lookup of the default
    // places falls back to the defaults.
    std::optional<std::filesystem::path> chosen = explicit_path;
    if (!chosen) {
        for (const auto& candidate : default_paths()) {
            // path_exists only chooses the candidate; a chosen file that exists but cannot be read
            // is then an error, and the next place is not tried.
            if (platform::path_exists(candidate)) {
                chosen = candidate;
                break;
            }
        }
    }

    if (!chosen) {
        Config defaults;
        // Recomputes the lists the defaults already hold, so every successful return has gone
        // through the rebuild.
        rebuild_derived_lists(defaults);
        kConfigLog.info("No velto.toml found, using defaults");
        return defaults;
    }

    // lossy_utf8 keeps the path printable in messages even when it is not valid UTF-8.
    const std::string shown = lossy_utf8(chosen->string());
    auto text = platform::read_file(*chosen);
    // Invalid UTF-8 becomes a read error, so it is reported as "Failed to read" and never reaches
    // the TOML parser.
    if (text && !is_valid_utf8(*text)) text = Error("stream did not contain valid UTF-8");
    if (!text) return std::move(text).error().context("Failed to read config from " + shown);

    auto config = parse_config(*text);
    if (!config) return std::move(config).error().context("Failed to parse config from " + shown);

    rebuild_derived_lists(*config);
    kConfigLog.info("Loaded config from {}", shown);
    return config;
}

LoadedConfig load_config_or_defaults()
{
    auto loaded = load_config(std::nullopt);
    if (loaded) return {std::move(loaded).value(), std::nullopt};
    // The cause may quote a value of the file: a huge one is not repeated whole.
    std::string notice = "velto.toml could not be read: " + shortened(loaded.error().full(), 400) + "; defaults in use";
    kConfigLog.error("{}", notice);
    // Config{} already holds matching derived lists from its member initializers, so no rebuild is
    // needed here.
    return {Config{}, std::move(notice)};
}

} // namespace velto
