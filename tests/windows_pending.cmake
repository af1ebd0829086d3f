# Windows unit tests that do not pass under wine yet, disabled here with the
# reason each time (set_tests_properties(<name> PROPERTIES DISABLED TRUE)).
# Disabled tests are reported as such by ctest, not counted as passed. None
# at present.
