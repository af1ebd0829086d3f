#pragma once
// The "s" key: the current readings as a small text file for the user, in
// velto-snapshots under the home folder (or the current folder).

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "core/error.hpp"
#include "data/snapshot.hpp"

namespace velto::tui {

// Six lines: stamp, blank, CPU, memory, first GPU, process count.
std::string snapshot_text(const Snapshot& snapshot, std::uint64_t unix_seconds);

// velto-snapshots in the user's home folder, or in the current folder when
// there is none.
std::filesystem::path snapshot_folder();

// Writes velto-snapshot-<seconds>.txt whole or not at all and logs its path;
// the path when it was written, else why not.
Result<std::filesystem::path> save_snapshot(const Snapshot& snapshot);

// What the screen says after "s": where the file went, or why it did not.
std::string save_snapshot_told(const Snapshot& snapshot);

} // namespace velto::tui
