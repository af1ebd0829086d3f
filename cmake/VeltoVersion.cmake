# The version is project()'s: the programs' header (core/version.hpp), the
# manual pages and the Windows programs' and installers' version information
# are made from it. Three files carry it as they are, for readers that take
# them straight from the source tree: the desktop program's manifest (the
# page's tests read it), the manual (the page's tests open it) and the Debian
# change log, whose first entry is the release's record. They are checked
# here, so a version bump that misses one of them stops the configure instead
# of making programs and installers that disagree.
if(NOT PROJECT_VERSION MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "the project's version ${PROJECT_VERSION} is not major.minor.patch")
endif()

set(VELTO_GENERATED_INCLUDE_DIR ${CMAKE_BINARY_DIR}/generated)
configure_file(${CMAKE_SOURCE_DIR}/src/core/version.hpp.in ${VELTO_GENERATED_INCLUDE_DIR}/core/version.hpp @ONLY)

set(manifest ${CMAKE_SOURCE_DIR}/gui/velto.manifest.json)
file(READ ${manifest} manifest_text)
string(JSON manifest_version GET "${manifest_text}" version)
if(NOT manifest_version STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "${manifest} gives version ${manifest_version}, the project ${PROJECT_VERSION}")
endif()
set(manual ${CMAKE_SOURCE_DIR}/gui/manual/manual.html)
file(STRINGS ${manual} manual_versions REGEX "[Vv]ersion [0-9]+\\.[0-9]+\\.[0-9]+|<title>Velto [0-9.]+ ")
list(LENGTH manual_versions count)
if(count EQUAL 0)
  message(FATAL_ERROR "${manual} names no version")
endif()
foreach(line IN LISTS manual_versions)
  string(REGEX MATCHALL "[0-9]+\\.[0-9]+\\.[0-9]+" numbers "${line}")
  foreach(number IN LISTS numbers)
    if(NOT number STREQUAL PROJECT_VERSION)
      message(FATAL_ERROR "${manual} names version ${number}, the project ${PROJECT_VERSION}")
    endif()
  endforeach()
endforeach()
set(changelog ${CMAKE_SOURCE_DIR}/packaging/debian/changelog.in)
file(STRINGS ${changelog} first_entry LIMIT_COUNT 1)
if(NOT first_entry MATCHES "^velto \\(([^)]*)\\) ")
  message(FATAL_ERROR "${changelog} begins with no entry")
endif()
if(NOT CMAKE_MATCH_1 STREQUAL PROJECT_VERSION)
  message(FATAL_ERROR "${changelog}'s first entry is for version ${CMAKE_MATCH_1}, the project ${PROJECT_VERSION}")
endif()
set_property(DIRECTORY ${CMAKE_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${manifest} ${manual} ${changelog})
