# Drives the plugins subcommand of velto-tui.exe from outside, step by step,
# and checks what it prints and what it leaves in the plugins folder.
string(REPLACE "|" ";" emulator "${EMULATOR}")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/appdata" "${WORK}/downloads")
file(COPY_FILE "${PLUGIN}" "${WORK}/downloads/gauge.exe")
# The programs see the host's root as drive Z:.
set(source "Z:${WORK}/downloads/gauge.exe")
set(plugins_dir "${WORK}/appdata/velto/plugins")

set(step 0)
# Runs `velto-tui.exe plugins ARGS...`; fails unless it exits with `code` and
# its output (without the carriage returns) matches every regex in EXPECT.
function(velto_plugins code)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "ARGS;EXPECT;REJECT")
  math(EXPR n "${step} + 1")
  set(step ${n} PARENT_SCOPE)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env "VELTO_ROAMING_APP_DATA_DIR=Z:${WORK}/appdata"
            "VELTO_LOCAL_APP_DATA_DIR=Z:${WORK}/local" "VELTO_PROFILE_DIR=Z:${WORK}" --unset=VELTO_LOG ${emulator}
            "${TUI}" plugins ${arg_ARGS}
    WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
  string(REPLACE "\r" "" out "${out}")
  string(REPLACE "\r" "" err "${err}")
  set(all "${out}${err}")
  if(NOT rc EQUAL code)
    message(FATAL_ERROR "step ${n} (plugins ${arg_ARGS}): exit ${rc}, not ${code}\n${all}")
  endif()
  foreach(pattern IN LISTS arg_EXPECT)
    if(NOT all MATCHES "${pattern}")
      message(FATAL_ERROR "step ${n} (plugins ${arg_ARGS}): no match for '${pattern}' in\n${all}")
    endif()
  endforeach()
  foreach(pattern IN LISTS arg_REJECT)
    if(all MATCHES "${pattern}")
      message(FATAL_ERROR "step ${n} (plugins ${arg_ARGS}): unexpected '${pattern}' in\n${all}")
    endif()
  endforeach()
endfunction()

function(expect_plugin_files)
  file(GLOB present RELATIVE "${plugins_dir}" "${plugins_dir}/*" "${plugins_dir}/.*")
  list(SORT present)
  if(NOT "${present}" STREQUAL "${ARGN}")
    message(FATAL_ERROR "plugins folder holds '${present}', not '${ARGN}'")
  endif()
endfunction()

velto_plugins(0 ARGS list EXPECT "No plugins installed")
# The probe starts the copy and reads its manifest through the pipes.
velto_plugins(0 ARGS add "${source}" -- answer --name Gauge --version 1.2 --description "two words, \"quoted\""
              EXPECT "installed Gauge v1\\.2" "about:  two words, \"quoted\"")
expect_plugin_files(gauge.exe)
velto_plugins(0 ARGS list EXPECT "Gauge +1\\.2 +yes +two words")
velto_plugins(1 ARGS add "${source}" -- answer --name Gauge EXPECT "error: plugin 'Gauge' is already installed")
expect_plugin_files(gauge.exe)
velto_plugins(0 ARGS disable Gauge EXPECT "disabled Gauge")
velto_plugins(0 ARGS list EXPECT "Gauge +1\\.2 +no ")
velto_plugins(0 ARGS enable Gauge EXPECT "enabled Gauge")
velto_plugins(0 ARGS list EXPECT "Gauge +1\\.2 +yes ")
velto_plugins(0 ARGS remove Gauge EXPECT "removed Gauge")
expect_plugin_files()
velto_plugins(0 ARGS list EXPECT "No plugins installed")
# A plugin that never answers is installed under its file name (without
# .exe) once the probe gives up, and says so; the probe's process does not
# stay behind.
velto_plugins(0 ARGS add "${source}" -- deaf
              EXPECT "installed gauge\n" "probe:  failed: plugin probe timed out \\(no manifest within 2\\.5s\\)")
expect_plugin_files(gauge.exe)
velto_plugins(0 ARGS remove gauge EXPECT "removed gauge")
expect_plugin_files()
# What Windows cannot start directly is refused, with the reason.
file(WRITE "${WORK}/downloads/notes.exe" "just text\n")
velto_plugins(1 ARGS add "Z:${WORK}/downloads/notes.exe"
              EXPECT "notes\\.exe is not a program this system can run: it is not a Windows program")
file(WRITE "${WORK}/downloads/run.bat" "@echo off\r\n")
velto_plugins(1 ARGS add "Z:${WORK}/downloads/run.bat" EXPECT "a batch file runs only through cmd\\.exe")
expect_plugin_files()
