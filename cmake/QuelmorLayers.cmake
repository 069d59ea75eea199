# Each layer sees only its own folders and the layers below it: a layer's folders are exposed
# through symlinks in an include root of its own, so `#include "framework/..."` from support fails.
function(quelmor_layer_include target)
  set(root "${CMAKE_BINARY_DIR}/include/${target}")
  file(MAKE_DIRECTORY "${root}")
  foreach(folder IN LISTS ARGN)
    if(NOT EXISTS "${root}/${folder}")
      file(CREATE_LINK "${CMAKE_SOURCE_DIR}/src/${folder}" "${root}/${folder}" SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} PUBLIC "${root}")
endfunction()

# One GoogleTest program registered as one ctest entry; the entry name is what `ctest -R` selects.
# Each entry is labelled "unit" and with its suite, the folder under tests/unit it lives in
# (`ctest -L`), and its program is part of the targets unit_tests and unit_tests_<suite>, so a
# sanitizer build can build the unit programs alone.
function(quelmor_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE QUELMOR_TEST_DATA_DIR="${CMAKE_SOURCE_DIR}/tests/data")
  add_test(NAME ${name} COMMAND ${name})
  file(RELATIVE_PATH suite "${CMAKE_SOURCE_DIR}/tests/unit" "${CMAKE_CURRENT_SOURCE_DIR}")
  string(REGEX REPLACE "/.*" "" suite "${suite}")
  set_tests_properties(${name} PROPERTIES LABELS "unit;${suite}")
  foreach(group IN ITEMS unit_tests unit_tests_${suite})
    if(NOT TARGET ${group})
      add_custom_target(${group})
    endif()
    add_dependencies(${group} ${name})
  endforeach()
  if(ARG_ENV)
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${ARG_ENV}")
  endif()
endfunction()

# quelmor_shell_module(<folder> [USES <library>...]): one module folder of the shell as a library
# of its own. It sees its own folder, the libraries it names (other modules, app_context) and the
# layers below the shell; a module it does not name cannot be included.
function(quelmor_shell_module name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "USES")
  file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.cpp")
  list(REMOVE_ITEM sources "${CMAKE_CURRENT_SOURCE_DIR}/entry_point.cpp")
  add_library(${name} STATIC ${sources})
  quelmor_layer_include(${name} ${name})
  target_link_libraries(${name} PUBLIC support framework ${arg_USES})
endfunction()
