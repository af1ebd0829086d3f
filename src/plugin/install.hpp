#pragma once
// Installing a plugin executable into the managed registry.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/error.hpp"
#include "plugin/protocol.hpp"
#include "plugin/store.hpp"

namespace velto {

inline constexpr std::chrono::milliseconds kProbeTimeout{2500};

// What the probe saw.
struct ProbeResult {
    // The reply's manifest, when a reply came and carried one.
    std::optional<PluginManifest> manifest;
    // Why no reply could be read (the program could not be started, wrote
    // nothing within the time-out, closed its output, or answered with
    // something that is no reply); none when it answered.
    std::optional<Error> failure;
    // The system could not start the program at all.
    bool not_started = false;
};

// Starts the executable once, sends the probe poll, closes its input and
// reads one reply line within `timeout`. A child still running after its
// reply is given a moment, then killed.
ProbeResult probe_plugin(const std::filesystem::path& executable, const std::vector<std::string>& args,
                         std::chrono::milliseconds timeout = kProbeTimeout);

// How the program that installs tells its user to take an installed plugin
// away first, for the refusal of a name or file that is taken.
using RemoveFirstAdvice = std::string (*)(const std::string& name);
// The terminal's: "run `velto-tui plugins remove NAME` first".
std::string remove_with_command_first(const std::string& name);

// An installed plugin, and what its probe saw when that went wrong.
struct InstalledPlugin {
    PluginListEntry entry;
    // The probe's failure: the plugin was installed all the same, named
    // after its file. None when it answered.
    std::optional<Error> probe_failure;
    // Its answer carried a manifest; without one, or one without a name, it
    // is named after its file.
    bool manifest_given = false;
    bool named_after_file = true;
};

// Copies `source` into plugins_dir under its own file name, executable,
// probed for its manifest, and appends an enabled entry to plugins.toml.
// A file the system cannot start as a program is refused (see
// program_check.hpp), as is one whose start fails at the probe.
// The copy is made under a temporary name and moved into place only after
// the checks passed, so a refused install never touches the binary of a
// plugin installed before, and a failed one leaves plugins_dir as it was.
// The probe child and the temporary copy are registered with the signal
// cleanup (platform/interrupt.hpp) while they exist; temporary copies of
// installs that died are removed first. A probe that started the program
// but got no reply is not an error: the plugin is then named after its file
// (without ".exe"), and the result says what the probe saw.
Result<InstalledPlugin> install_plugin(const PluginStorePaths& paths, const std::filesystem::path& source,
                                       const std::vector<std::string>& args,
                                       RemoveFirstAdvice remove_first = remove_with_command_first);

} // namespace velto
