# Windows unit tests that do not pass under wine yet, each for a reason still
# to be found: the watchlist's size gate, which runs past its time-out there.
# Disabled tests are reported as such by ctest, not counted as passed.
set_tests_properties(
  windows.Watchlist.SizeGateLeavesTheEmptyPanel
  PROPERTIES DISABLED TRUE)
