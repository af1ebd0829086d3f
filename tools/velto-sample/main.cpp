// velto-sample [--config FILE] [--cycles N] [--interval-ms MS] | --version
//
// Loads velto.toml as the terminal program does, runs the sampler thread for
// N cycles and prints every snapshot as one line of JSON on standard output.
#include <atomic>
#include <charconv>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include <CLI/CLI.hpp>

#include "config/config.hpp"
#include "core/channel.hpp"
#include "core/log.hpp"
#include "core/path_text.hpp"
#include "core/version.hpp"
#include "data/sampler.hpp"
#include "data/snapshot.hpp"
#include "platform/arguments.hpp"
#include "platform/standard_text.hpp"
#include "plugin/manager.hpp"

namespace {

// Decimal digits that fit in 64 bits. CLI11 alone takes "-1" and numbers
// beyond the range for an unsigned option and wraps them.
const CLI::Validator kWholeNumber(
    [](const std::string& text) -> std::string {
        std::uint64_t value = 0;
        const char* end = text.data() + text.size();
        auto [stop, error] = std::from_chars(text.data(), end, value);
        if (text.empty() || error == std::errc::invalid_argument || stop != end)
            return "not a whole number of 0 or more: " + text;
        if (error == std::errc::result_out_of_range) return "out of range (at most 18446744073709551615): " + text;
        return {};
    },
    "UINT64");

} // namespace

int main(int argc, char** argv)
{
    using namespace velto;
    platform::use_console_text_streams();
    log::init_logging("velto_sample");

    CLI::App app("Prints the sampler's snapshots as JSON lines", "velto-sample");
    app.set_version_flag("-V,--version", std::string("velto-sample ") + kAppVersion, "Print version");
    std::optional<std::string> config_text;
    std::uint64_t cycles = 3;
    std::uint64_t interval_ms = 1000;
    app.add_option("-c,--config", config_text, "velto.toml to load instead of the usual lookup");
    app.add_option("--cycles", cycles, "Snapshots to print")->check(kWholeNumber)->capture_default_str();
    app.add_option("--interval-ms", interval_ms, "Pause after each cycle")->check(kWholeNumber)->capture_default_str();
    platform::Utf8Arguments arguments(argc, argv);
    CLI11_PARSE(app, arguments.argc(), arguments.argv());

    std::optional<std::filesystem::path> config_path;
    if (config_text) config_path = path_from_utf8(*config_text);
    Result<Config> config = load_config(config_path);
    if (!config) {
        std::cerr << config.error().report();
        return 1;
    }
    if (cycles == 0) return 0;

    auto interval = std::make_shared<std::atomic<std::uint64_t>>(interval_ms);
    auto [sender, receiver] = make_channel<Snapshot>();
    std::thread sampler(run_sampler, std::move(sender),
                        SamplerOptions{sampler_settings(*config), interval, nullptr, start_plugins});

    {
        Receiver<Snapshot> snapshots = std::move(receiver);
        for (std::uint64_t i = 0; i < cycles; ++i) {
            std::optional<Snapshot> snapshot = snapshots.receive();
            if (!snapshot) break; // the sampler never ends by itself; nothing more will come
            std::string line = serialize_snapshot(*snapshot);
            line += '\n';
            std::cout << line << std::flush;
        }
    }
    // The receiver is gone: the sampler ends at its next send, after which its
    // plugins and NVML are released in order.
    sampler.join();
    return 0;
}
