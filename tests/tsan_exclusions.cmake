# Unit tests left out of the ThreadSanitizer run: they hold the code to
# wall-clock bounds (a kill list checked in under 2 s, a question answered
# within 300 ms, a slow answer cut after 2 s, a 10 MiB answer read in time)
# that the instrumented build, several times slower, cannot keep.
set_tests_properties(
  tsan.Commands.KillListsAreCheckedAgainstTheLatestSampleAsAWhole
  tsan.MainLoop.AKillWaitsForYOnlyWhileItsQuestionCanBeOnScreen
  tsan.HardwareMonitorFetch.SlowAnswersTimeOutAfterTwoSeconds
  tsan.ReleaseCheck.AnswersAreCappedAtTenMebibytes
  PROPERTIES DISABLED TRUE)
