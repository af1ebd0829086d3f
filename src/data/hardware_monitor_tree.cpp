/*
 * Turns the monitor's JSON text into an LhmNode tree and takes CPU and GPU readings from it by
 * caption matching. parse_lhm_tree reads the whole document through one record schema,
 * lhm_hardware_nodes picks the device level, and the readers search devices, then sensor groups,
 * then sensors, each by case-insensitive substring of the caption. The chosen sensor's value text
 * is finally converted by parse_sensor_value. The only state kept between calls is the schema,
 * built on first use.
 */
#include "data/hardware_monitor_tree.hpp"

#include <charconv>
#include <initializer_list>
#include <limits>

#include "core/json_read.hpp"
#include "core/record.hpp"
#include "core/unicode.hpp"

namespace velto {

Status read_value(const Value& v, LhmNode& out);

namespace {

const RecordSchema<LhmNode>& lhm_node_schema()
{
    // A function-local static, initialised once on the first call and shared by every later read.
    static const RecordSchema<LhmNode> schema = [] {
        RecordSchema<LhmNode> s("struct LhmNode");
        // id and Text are the only fields passed true; the same schema reads every level of the
        // tree.
        s.field("id", &LhmNode::id, true)
            .field("Text", &LhmNode::text, true)
            .field("Children", &LhmNode::children)
            .field("Min", &LhmNode::min)
            .field("Max", &LhmNode::max)
            .field("Value", &LhmNode::value)
            .field("ImageURL", &LhmNode::image_url)
            .reject_extra_elements();
        return s;
    }();
    return schema;
}

bool contains_any(const std::string& lowered, std::initializer_list<std::string_view> words)
{
    for (std::string_view word : words)
        if (lowered.find(word) != std::string::npos) return true;
    return false;
}

// The first word that matches any node decides; a later word is tried only
// when no node matches the earlier one.
const LhmNode* find_child_by_words(const std::vector<LhmNode>& nodes, std::initializer_list<std::string_view> words)
{
    // With {"core", "package", "cpu"}, a group holding "CPU Package" then "Core Max" yields "Core
    // Max", because "core" is tried against every node before "package" is.
    for (std::string_view word : words)
        if (const LhmNode* found = find_child(nodes, word)) return found;
    return nullptr;
}

std::optional<float> reading_of(const LhmNode* sensor)
{
    // A missing sensor or a sensor without a Value gives no reading rather than zero.
    if (!sensor || !sensor->value) return std::nullopt;
    return parse_sensor_value(*sensor->value);
}

std::optional<float> group_reading(const LhmNode& device, std::string_view group_word,
                                   std::initializer_list<std::string_view> sensor_words)
{
    const LhmNode* group = find_child(device.children, group_word);
    if (!group) return std::nullopt;
    return reading_of(find_child_by_words(group->children, sensor_words));
}

// A GPU sensor found by word, or the group's first sensor when none matches.
float gpu_reading(const LhmNode& device, std::string_view group_word, std::string_view sensor_word,
                  bool first_child_fallback)
{
    const LhmNode* group = find_child(device.children, group_word);
    if (!group) return 0.0f;
    const LhmNode* sensor = find_child(group->children, sensor_word);
    // lhm_gpus passes true for temperature and power only.
    if (!sensor && first_child_fallback && !group->children.empty()) sensor = &group->children.front();
    // A missing group, a missing sensor and an unparsable value all come out as 0.
    return reading_of(sensor).value_or(0.0f);
}

bool digit(char c) { return c >= '0' && c <= '9'; }

} // namespace

Status read_value(const Value& v, LhmNode& out) { return lhm_node_schema().read(v, out); }

Result<LhmNode> parse_lhm_tree(std::string_view json_text)
{
    auto document = parse_json(json_text, kLhmJsonDepthLimit);
    if (!document) return std::move(document).error();
    LhmNode root;
    if (Status s = read_value(*document, root); !s) return std::move(s).error();
    return root;
}

const std::vector<LhmNode>& lhm_hardware_nodes(const LhmNode& root)
{
    static const std::vector<LhmNode> kNone;
    // An empty root returns the shared empty vector, so the returned reference stays valid.
    return root.children.empty() ? kNone : root.children.front().children;
}

const LhmNode* find_child(const std::vector<LhmNode>& nodes, std::string_view word)
{
    // Both sides are lower-cased on each call; an empty word matches the first node.
    const std::string lowered_word = to_lower_full(word);
    for (const LhmNode& node : nodes)
        if (to_lower_full(node.text).find(lowered_word) != std::string::npos) return &node;
    return nullptr;
}

std::optional<float> parse_sensor_value(std::string_view text)
{
    text = trim_white_space(text);
    // Blank text and a lone "-" give no reading.
    if (text.empty() || text == "-") return std::nullopt;

    std::string run;
    // Keeps only the leading run of digits, commas, minus signs and points, commas turned into
    // points: "45,3 °C" becomes "45.3"; the unit and everything after it are ignored.
    for (char c : text) {
        if (!digit(c) && c != ',' && c != '-' && c != '.') break;
        run += c == ',' ? '.' : c;
    }
    // An optional leading '-', then digits with at most one point; no exponent.
    std::size_t at = run.starts_with('-') ? 1 : 0;
    bool any_digit = false;
    bool point = false;
    // "1,234.5" becomes "1.234.5" and is rejected at its second point; a minus anywhere but first
    // is rejected too.
    for (std::size_t i = at; i < run.size(); ++i) {
        if (digit(run[i])) {
            any_digit = true;
        } else if (run[i] == '.' && !point) {
            point = true;
        } else {
            return std::nullopt;
        }
    }
    // A run such as "-" or "-." holds no digit.
    if (!any_digit) return std::nullopt;

    float value = 0.0f;
    // Fixed format accepts no exponent, matching the check above.
    auto [end, error] = std::from_chars(run.data(), run.data() + run.size(), value, std::chars_format::fixed);
    if (error == std::errc::result_out_of_range) {
        // Too large for a float is infinity, too small is zero, as rounding gives.
        const bool negative = run.starts_with('-');
        // The integer part; with no point, find gives npos and substr takes the rest of the run.
        const std::string_view whole = std::string_view(run).substr(at, run.find('.') - at);
        // An integer part that is all zeros means the range error came from a value too small for
        // a float.
        const bool large = whole.find_first_not_of('0') != std::string_view::npos;
        value = large ? std::numeric_limits<float>::infinity() : 0.0f;
        return negative ? -value : value;
    }
    if (error != std::errc() || end != run.data() + run.size()) return std::nullopt;
    return value;
}

LhmCpuReadings lhm_cpu_readings(const std::vector<LhmNode>& hardware)
{
    const LhmNode* cpu = nullptr;
    for (const LhmNode& node : hardware) {
        // The first device whose caption holds any of these words is the only candidate; a later
        // match is not tried, even when this one fails the load check.
        if (contains_any(to_lower_full(node.text), {"intel", "amd", "cpu", "processor"})) {
            cpu = &node;
            break;
        }
    }
    // A node without a load group is not taken for a processor's readings.
    if (!cpu || !find_child(cpu->children, "load")) return {};
    return {group_reading(*cpu, "temperature", {"core", "package", "cpu"}),
            group_reading(*cpu, "power", {"package", "cpu"})};
}

std::vector<GpuStats> lhm_gpus(const std::vector<LhmNode>& hardware)
{
    std::vector<GpuStats> gpus;
    for (const LhmNode& node : hardware) {
        // "NVIDIA GeForce RTX 4090" matches; devices without any of these words are skipped.
        if (!contains_any(to_lower_full(node.text), {"nvidia", "radeon", "geforce", "gpu"})) continue;
        GpuStats gpu;
        gpu.name = node.text;
        gpu.utilization = gpu_reading(node, "load", "gpu core", false);
        gpu.temperature = gpu_reading(node, "temperature", "gpu core", true);
        gpu.power_watts = gpu_reading(node, "power", "gpu", true);
        float used = gpu_reading(node, "data", "gpu memory used", false);
        float total = gpu_reading(node, "data", "gpu memory total", false);
        // Small totals are GiB (the server's "Data" groups); turn them into MiB.
        if (total < 100.0f) {
            used *= 1024.0f;
            total *= 1024.0f;
        }
        gpu.vram_used_mb = used;
        gpu.vram_total_mb = total;
        gpus.push_back(std::move(gpu));
    }
    return gpus;
}

} // namespace velto
