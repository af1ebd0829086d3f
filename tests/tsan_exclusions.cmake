# Unit tests left out of the ThreadSanitizer run: they hold the code to
# wall-clock bounds (a question answered within 300 ms, a slow answer cut
# after 2 s) that the instrumented build, several times slower, cannot keep.
set_tests_properties(
  tsan.MainLoop.AKillWaitsForYOnlyWhileItsQuestionCanBeOnScreen
  tsan.HardwareMonitorFetch.SlowAnswersTimeOutAfterTwoSeconds
  PROPERTIES DISABLED TRUE)
