include(GoogleTest)

# Every test executable marked CONCURRENCY also builds under the ThreadSanitizer preset, and
# every unit and integration one under the AddressSanitizer preset: those builds ask for these
# targets alone, not for everything.
add_custom_target(quillnote_concurrency_tests)
add_custom_target(quillnote_unit_and_integration_tests)

# GoogleTest, GoogleMock, nlohmann-json (a quarter of the tests read JSON) and the standard
# headers most tests use are parsed once into a precompiled header that every test executable
# reuses. Its host is a test-like executable, so that its code-generation flags (-fPIE,
# sanitizers, debug information) are those of the tests, and every test compiles with -pthread
# (GTK's flags bring it to some) so that all agree on it.
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/quillnote_test_pch.cpp CONTENT "int main() { return 0; }\n")
add_executable(quillnote_test_pch EXCLUDE_FROM_ALL ${CMAKE_BINARY_DIR}/quillnote_test_pch.cpp)
target_link_libraries(quillnote_test_pch PRIVATE GTest::gtest GTest::gmock)
target_compile_options(quillnote_test_pch PRIVATE -pthread)
target_precompile_headers(quillnote_test_pch PRIVATE
  <gtest/gtest.h> <gmock/gmock.h> <nlohmann/json.hpp>
  <chrono> <filesystem> <fstream> <functional> <future> <map> <memory> <mutex> <optional>
  <sstream> <string> <thread> <vector>)

# quillnote_add_test(<name> LABEL <unit|integration|system|gui> SOURCES ...
#                    [LIBS ...] [TIMEOUT s] [CONCURRENCY])
# One GoogleTest executable; every test case becomes a ctest test carrying the tier label
# (and "concurrency" when marked so).
function(quillnote_add_test name)
  cmake_parse_arguments(ARG "CONCURRENCY" "LABEL;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_LABEL)
    message(FATAL_ERROR "quillnote_add_test(${name}): LABEL is required")
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_options(${name} PRIVATE -pthread)
  target_precompile_headers(${name} REUSE_FROM quillnote_test_pch)
  # The files of one test executable are compiled together, a few at a time: the templates of
  # GoogleTest, GoogleMock and JSON they share are then instantiated once per batch, not per file.
  # GCC takes the files included into a batch for headers and would warn that their fixtures
  # derive from types of an anonymous namespace.
  set_target_properties(${name} PROPERTIES UNITY_BUILD ON)
  target_compile_options(${name} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  set(labels ${ARG_LABEL})
  if(ARG_LABEL STREQUAL "unit" OR ARG_LABEL STREQUAL "integration")
    add_dependencies(quillnote_unit_and_integration_tests ${name})
  endif()
  if(ARG_CONCURRENCY)
    list(APPEND labels concurrency)
    add_dependencies(quillnote_concurrency_tests ${name})
  endif()
  # gtest_discover_tests flattens a list-valued property, so the labels are set afterwards
  # from a file that ctest includes once the tests are known.
  gtest_discover_tests(${name}
    DISCOVERY_MODE PRE_TEST
    TEST_LIST ${name}_TESTS
    PROPERTIES TIMEOUT ${ARG_TIMEOUT} SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  set(label_file ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
  file(WRITE ${label_file}
    "if(${name}_TESTS)\n  set_tests_properties(\${${name}_TESTS} PROPERTIES LABELS \"${labels}\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_file})
endfunction()
