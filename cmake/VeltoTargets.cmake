# Build variants: every library and program exists twice, plain and under
# AddressSanitizer + UndefinedBehaviorSanitizer ("<name>-sanitized"), so the
# test run covers both. A sanitizer report aborts the process and fails its test.
set(VELTO_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
set(VELTO_VARIANTS plain sanitized)

# The strict warnings every file is meant to build clean under; CI (where the
# CI variable is set) turns them into errors. Files opt in through
# velto_strict_sources until the whole tree is clean.
set(VELTO_STRICT_WARNINGS -Wshadow -Wconversion -Wsign-conversion -Wpedantic)
if(DEFINED ENV{CI})
  set(velto_warnings_as_errors_default ON)
else()
  set(velto_warnings_as_errors_default OFF)
endif()
option(VELTO_WARNINGS_AS_ERRORS "Treat compiler warnings in strict files as errors" ${velto_warnings_as_errors_default})

# velto_strict_sources(FILE ...): compile these files (of the calling
# folder's targets) with the strict warnings, as errors where asked.
function(velto_strict_sources)
  set(options ${VELTO_STRICT_WARNINGS})
  if(VELTO_WARNINGS_AS_ERRORS)
    list(APPEND options -Werror)
  endif()
  set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS ${options})
endfunction()

function(velto_variant_name out base variant)
  if(variant STREQUAL "sanitized")
    set(${out} "${base}-sanitized" PARENT_SCOPE)
  else()
    set(${out} "${base}" PARENT_SCOPE)
  endif()
endfunction()

function(velto_apply_variant target variant)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(variant STREQUAL "sanitized")
    target_compile_options(${target} PRIVATE ${VELTO_SANITIZER_FLAGS})
    target_link_options(${target} PRIVATE ${VELTO_SANITIZER_FLAGS})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
      set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/sanitized)
    endif()
  endif()
endfunction()

# velto_add_program(NAME SOURCES ... [LIBS ...]): a program in both variants,
# linked with the matching variant of the library.
function(velto_add_program name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  foreach(variant IN LISTS VELTO_VARIANTS)
    velto_variant_name(target ${name} ${variant})
    velto_variant_name(lib velto ${variant})
    add_executable(${target} ${ARG_SOURCES})
    set_target_properties(${target} PROPERTIES OUTPUT_NAME ${name})
    target_link_libraries(${target} PRIVATE ${lib} ${ARG_LIBS})
    velto_apply_variant(${target} ${variant})
  endforeach()
endfunction()
