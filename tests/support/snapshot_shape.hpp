#pragma once
// The shape of a snapshot as velto-sample prints it, the same on every
// system: which keys each object holds, in which order.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace velto::test {

// Every key path of a snapshot line in order of appearance ("cpu.name",
// "processes[].pid"), each once; the elements of a list share one path.
std::vector<std::string> key_paths(const nlohmann::ordered_json& value);

// What key_paths gives for a snapshot with these lists empty or not (an
// empty list has no element keys), without any plugin's label.
std::vector<std::string> expected_snapshot_key_paths(const nlohmann::ordered_json& snapshot);

} // namespace velto::test
