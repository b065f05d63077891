include(GoogleTest)

# Every test executable marked CONCURRENCY also builds under the ThreadSanitizer preset.
if(NOT TARGET quillnote_concurrency_tests)
  add_custom_target(quillnote_concurrency_tests)
endif()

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
  set(labels ${ARG_LABEL})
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
