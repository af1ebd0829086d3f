# Build variants: every library and program exists twice, plain and under
# AddressSanitizer + UndefinedBehaviorSanitizer ("<name>-sanitized"), so the
# test run covers both. A sanitizer report aborts the process and fails its test.
set(VELTO_SANITIZER_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
set(VELTO_VARIANTS plain sanitized)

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
