# Shared build helpers for the suite's folders.

# Warnings for our own code (third-party code is built without them).
function(vantrel_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Wno-missing-field-initializers)
endfunction()

# A library of ours: vantrel_library(NAME SOURCES ... [DEPS ...]) with include/ public.
function(vantrel_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} STATIC ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  vantrel_warnings(${name})
endfunction()

# A test binary registered with ctest under the folder's label:
# vantrel_test(NAME LABEL label SOURCES ... DEPS ... [ENV ...] [TIMEOUT s] [RUN_SERIAL])
# One ctest entry per binary, so a binary that starts a server starts it once.
function(vantrel_test name)
  cmake_parse_arguments(ARG "RUN_SERIAL" "LABEL;TIMEOUT" "SOURCES;DEPS;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  vantrel_warnings(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name} --gtest_color=no)
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABEL}" TIMEOUT ${ARG_TIMEOUT}
    ENVIRONMENT "VANTREL_SOURCE_DIR=${CMAKE_SOURCE_DIR};${ARG_ENV}")
  if(ARG_RUN_SERIAL)
    set_tests_properties(${name} PROPERTIES RUN_SERIAL TRUE)
  endif()
endfunction()

# A benchmark binary (built with everything, run only by `make bench`).
function(vantrel_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} benchmark::benchmark)
  vantrel_warnings(${name})
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench/bin)
endfunction()

# Embeds files into a target as read-only bytes through an assembler .incbin file.
# vantrel_embed(TARGET target NAMESPACE ns FILES symbol=path ...) generates a header
# <ns_embedded.hpp> declaring `std::span<const unsigned char> ns::symbol()` per file.
function(vantrel_embed)
  cmake_parse_arguments(ARG "" "TARGET;NAMESPACE" "FILES" ${ARGN})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/embedded_${ARG_NAMESPACE})
  set(asm "")
  set(hdr "#pragma once\n#include <cstddef>\n#include <span>\n\nnamespace ${ARG_NAMESPACE} {\n")
  set(deps "")
  foreach(entry IN LISTS ARG_FILES)
    string(REPLACE "=" ";" parts "${entry}")
    list(GET parts 0 sym)
    list(GET parts 1 path)
    if(NOT IS_ABSOLUTE ${path})
      set(path ${CMAKE_CURRENT_SOURCE_DIR}/${path})
    endif()
    list(APPEND deps ${path})
    set(cname "vantrel_${ARG_NAMESPACE}_${sym}")
    string(APPEND asm "    .section .rodata.${cname},\"a\"\n    .balign 16\n    .global ${cname}_begin\n${cname}_begin:\n    .incbin \"${path}\"\n    .global ${cname}_end\n${cname}_end:\n    .byte 0\n")
    string(APPEND hdr "extern \"C\" const unsigned char ${cname}_begin[];\nextern \"C\" const unsigned char ${cname}_end[];\ninline std::span<const unsigned char> ${sym}() {\n    return {${cname}_begin, static_cast<std::size_t>(${cname}_end - ${cname}_begin)};\n}\n")
  endforeach()
  string(APPEND asm "    .section .note.GNU-stack,\"\",@progbits\n")
  string(APPEND hdr "} // namespace ${ARG_NAMESPACE}\n")
  file(WRITE ${dir}/${ARG_NAMESPACE}_embedded.S.in "${asm}")
  configure_file(${dir}/${ARG_NAMESPACE}_embedded.S.in ${dir}/${ARG_NAMESPACE}_embedded.S COPYONLY)
  file(WRITE ${dir}/${ARG_NAMESPACE}_embedded.hpp.in "${hdr}")
  configure_file(${dir}/${ARG_NAMESPACE}_embedded.hpp.in ${dir}/${ARG_NAMESPACE}_embedded.hpp COPYONLY)
  set_source_files_properties(${dir}/${ARG_NAMESPACE}_embedded.S PROPERTIES OBJECT_DEPENDS "${deps}")
  target_sources(${ARG_TARGET} PRIVATE ${dir}/${ARG_NAMESPACE}_embedded.S)
  target_include_directories(${ARG_TARGET} PUBLIC ${dir})
endfunction()
