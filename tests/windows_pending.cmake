# Windows unit tests that need platform services the Windows side does not
# provide yet (files and the log file, the settings lock, the settings and
# profile folders); each leaves this list with its service. Disabled tests
# are reported as such by ctest, not counted as passed.
set_tests_properties(
  windows.SnapshotFile.WrittenWholeIntoTheHomeFolderOrNotAtAll
  windows.AppSettings.AppliesKnownTextsExactlyAndDefaultsTheRest
  windows.AppSettings.EveryChoiceSurvivesTheFileBothWays
  windows.AppSettings.SavedRecordTakesTheAppsChoicesAndTheIntervalInForce
  windows.LhmTree.ReadsADesktopDocument
  windows.Log.RecordsInAFileWithoutControlCharacters
  windows.ConfigLoading.LookupOrder
  windows.ConfigLoading.ReadAndParseErrorsNameThePath
  windows.ConfigLoading.ABrokenFileCarriedOnWithIsLoggedAndNoticed
  windows.Watchlist.SizeGateLeavesTheEmptyPanel
  PROPERTIES DISABLED TRUE)
