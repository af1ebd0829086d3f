# Windows unit tests that do not pass under wine yet, each for a reason still
# to be found: the watchlist's size gate, which runs past its time-out there.
# Disabled tests are reported as such by ctest, not counted as passed.
set_tests_properties(
  windows.Watchlist.SizeGateLeavesTheEmptyPanel
  PROPERTIES DISABLED TRUE)
# Tests that meet a limit of wine itself. For some tens of milliseconds after
# a child has ended, the reading end of its input is still held on wine's
# side (by the console host wine starts for the child, by all signs), and a
# write there succeeds; the same write fails a moment later.
set_tests_properties(
  windows.PluginProcessTest.WritingToAPluginThatExitedIsAPollFailureNotOurDeath
  PROPERTIES DISABLED TRUE)
