# Fuzzes every target in turn for VELTO_FUZZ_SECONDS (default 180) each.
# Called by the `fuzz` target with FUZZ_BIN, WORK_DIR and TARGETS_FILE.
include(${TARGETS_FILE})
set(seconds 180)
if(DEFINED ENV{VELTO_FUZZ_SECONDS} AND NOT "$ENV{VELTO_FUZZ_SECONDS}" STREQUAL "")
  set(seconds $ENV{VELTO_FUZZ_SECONDS})
endif()

set(failed)
foreach(name IN LISTS FUZZ_TARGETS)
  set(corpus ${WORK_DIR}/corpus/${name})
  set(artifacts ${WORK_DIR}/artifacts/${name})
  file(MAKE_DIRECTORY ${corpus} ${artifacts})
  message(STATUS "fuzz_${name}: ${seconds} s")
  set(dictionary)
  if(FUZZ_DICT_${name})
    set(dictionary -dict=${FUZZ_DICT_${name}})
  endif()
  # The working corpus comes first: libFuzzer adds what it finds to the first folder only.
  execute_process(COMMAND ${FUZZ_BIN}/fuzz_${name} -max_total_time=${seconds} -timeout=10 -print_final_stats=1
                          ${dictionary}
                          -artifact_prefix=${artifacts}/ ${corpus} ${FUZZ_SEEDS_${name}}
                  RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    list(APPEND failed ${name})
  endif()
endforeach()

if(failed)
  message(FATAL_ERROR "fuzzing found crashes in: ${failed}. The inputs are in ${WORK_DIR}/artifacts/<target>/; "
                      "keep each in tests/fuzz/regressions/<target>/ once it is mended.")
endif()
