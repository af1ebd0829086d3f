# Joins the desktop page from its sources: every line of the markup that reads
#   <!-- @include scripts/state.js -->
# (and nothing else) is replaced by that file, unchanged. Scripts and styles are
# kept as files of one job each; the page the program serves, and whose inline
# scripts are hashed for its policy, is the joined one.
#   cmake -DFRONTEND=gui/frontend -DOUT=index.html -P page-join.cmake
# Every file under scripts/ and styles/ must be included exactly once, so none
# is linted and kept but never shipped, or shipped twice.

cmake_minimum_required(VERSION 3.25)

foreach(required FRONTEND OUT)
  if(NOT DEFINED ${required})
    message(FATAL_ERROR "page-join.cmake: -D${required}=... is required")
  endif()
endforeach()

get_filename_component(FRONTEND "${FRONTEND}" ABSOLUTE)

file(READ "${FRONTEND}/index.html" rest)
# The page is handled as one text: list operations would split it at every ';'.
set(page "")
set(included "")
while(TRUE)
  string(FIND "${rest}" "<!-- @include " at)
  if(at EQUAL -1)
    string(APPEND page "${rest}")
    break()
  endif()
  string(SUBSTRING "${rest}" 0 ${at} before)
  string(SUBSTRING "${rest}" ${at} -1 rest)
  # The mark is a line of its own: what precedes it on its line must be empty.
  string(FIND "${before}" "\n" last_newline REVERSE)
  math(EXPR line_start "${last_newline} + 1")
  string(SUBSTRING "${before}" ${line_start} -1 indent)
  if(NOT indent STREQUAL "")
    message(FATAL_ERROR "${FRONTEND}/index.html: an include mark must stand alone on its line")
  endif()
  string(FIND "${rest}" "\n" line_end)
  if(line_end EQUAL -1)
    message(FATAL_ERROR "${FRONTEND}/index.html: the last include mark has no line end")
  endif()
  string(SUBSTRING "${rest}" 0 ${line_end} mark)
  math(EXPR after_line "${line_end} + 1")
  string(SUBSTRING "${rest}" ${after_line} -1 rest)
  if(NOT mark MATCHES "^<!-- @include ((scripts/[A-Za-z0-9_-]+\\.js)|(styles/[A-Za-z0-9_-]+\\.css)) -->$")
    message(FATAL_ERROR "${FRONTEND}/index.html: \"${mark}\" does not name a file under scripts/ or styles/")
  endif()
  set(name "${CMAKE_MATCH_1}")
  if(name IN_LIST included)
    message(FATAL_ERROR "${FRONTEND}/index.html: ${name} is included twice")
  endif()
  list(APPEND included "${name}")
  if(NOT EXISTS "${FRONTEND}/${name}")
    message(FATAL_ERROR "${FRONTEND}/index.html: ${name} does not exist")
  endif()
  file(READ "${FRONTEND}/${name}" body)
  if(NOT body MATCHES "\n$")
    message(FATAL_ERROR "${FRONTEND}/${name}: the file must end with a line end")
  endif()
  string(APPEND page "${before}${body}")
endwhile()

file(GLOB sources RELATIVE "${FRONTEND}" "${FRONTEND}/scripts/*" "${FRONTEND}/styles/*")
foreach(source IN LISTS sources)
  if(NOT source IN_LIST included)
    message(FATAL_ERROR "${FRONTEND}/${source} is not included by ${FRONTEND}/index.html")
  endif()
endforeach()

file(WRITE "${OUT}" "${page}")
