#pragma once
// Keepers stopped before they report their child's start, as another process
// of the user can stop one just after its fork: the tests' own program is
// the keepers' program too, and stopped_keeper_on_linux.cpp stops a keeper
// whose child's arguments hold kStopKeeperBeforeReport.

#include <vector>

namespace velto::test {

inline constexpr char kStopKeeperBeforeReport[] = "--velto-test-stop-keeper-before-report";

// The children of this process that are stopped.
std::vector<int> stopped_children();

} // namespace velto::test
