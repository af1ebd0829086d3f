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

// Starts the executable once, sends the probe poll, closes its input and
// reads one reply line within `timeout`; the reply's manifest, if any.
// A child still running after its reply is given a moment, then killed.
Result<std::optional<PluginManifest>> probe_plugin(const std::filesystem::path& executable,
                                                   const std::vector<std::string>& args,
                                                   std::chrono::milliseconds timeout = kProbeTimeout);

// Copies `source` into plugins_dir under its own file name, executable,
// probed for its manifest, and appends an enabled entry to plugins.toml.
// The copy is made under a temporary name and moved into place only after
// the name checks passed, so a refused install never touches the binary of
// a plugin installed before, and a failed one leaves plugins_dir as it was.
// The probe child and the temporary copy are registered with the signal
// cleanup (platform/interrupt.hpp) while they exist; temporary copies of
// installs that died are removed first. A failed probe is not an error: the
// plugin is then named after its file.
Result<PluginListEntry> install_plugin(const PluginStorePaths& paths, const std::filesystem::path& source,
                                       const std::vector<std::string>& args);

} // namespace velto
