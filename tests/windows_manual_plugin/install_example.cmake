# Installs the manual's Windows example plugin with `velto-tui.exe plugins
# add`, in a per-user folder of its own: the probe reads its manifest.
string(REPLACE "|" ";" emulator "${EMULATOR}")
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}/appdata" "${WORK}/downloads")
file(COPY_FILE "${PLUGIN}" "${WORK}/downloads/velto-uptime.exe")

function(velto_plugins)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env "VELTO_ROAMING_APP_DATA_DIR=Z:${WORK}/appdata"
            "VELTO_LOCAL_APP_DATA_DIR=Z:${WORK}/local" "VELTO_PROFILE_DIR=Z:${WORK}" --unset=VELTO_LOG ${emulator}
            "${TUI}" plugins ${ARGN}
    WORKING_DIRECTORY "${WORK}" RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
  string(REPLACE "\r" "" out "${out}${err}")
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "plugins ${ARGN}: exit ${rc}\n${out}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

velto_plugins(add "Z:${WORK}/downloads/velto-uptime.exe")
foreach(pattern "installed uptime v1\\.0\\.0" "about:  Uptime and memory load")
  if(NOT out MATCHES "${pattern}")
    message(FATAL_ERROR "plugins add: no match for '${pattern}' in\n${out}")
  endif()
endforeach()
if(out MATCHES "probe:")
  message(FATAL_ERROR "the probe failed:\n${out}")
endif()
velto_plugins(list)
if(NOT out MATCHES "uptime +1\\.0\\.0 +yes +Uptime and memory load")
  message(FATAL_ERROR "plugins list:\n${out}")
endif()
