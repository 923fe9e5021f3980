# Shared build helpers. Every folder's CMakeLists uses these so that tests,
# benchmarks and sub-folders are declared the same way everywhere.

# Adds every direct sub-folder of the current folder that has a CMakeLists.txt,
# in name order. Folders own their CMakeLists; parents never list children.
function(vantel_add_subdirectories)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt
       AND NOT child STREQUAL "tests")
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# vantel_add_test(NAME n SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s] [DEPENDS targets...]
#                 [ENVIRONMENT VAR=value ...])
# A GoogleTest binary whose cases CTest lists one by one as "<n>.<Suite>.<Case>",
# so that `ctest -R <n>` selects one program.
function(vantel_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;DEPENDS;ENVIRONMENT" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  # The environment goes in front of the program through env(1): test
  # properties handed to gtest_discover_tests cannot carry a list.
  set_target_properties(${T_NAME} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    CROSSCOMPILING_EMULATOR "/usr/bin/env;VANTEL_BIN_DIR=${CMAKE_BINARY_DIR}/bin;${T_ENVIRONMENT}")
  if(T_DEPENDS)
    add_dependencies(${T_NAME} ${T_DEPENDS})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(props TIMEOUT ${T_TIMEOUT})
  if(T_LABELS)
    list(APPEND props LABELS "${T_LABELS}")
  endif()
  # Listing a program's cases starts it once; on a busy machine a sanitizer
  # build can take longer than the default 5 s for that alone.
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60
    TEST_PREFIX "${T_NAME}."
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    PROPERTIES ${props})
endfunction()

# vantel_add_benchmark(NAME n SOURCES ... [LIBS ...])
# Google Benchmark binaries; never run by CTest, only by scripts/bench.sh.
function(vantel_add_benchmark)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
  set_target_properties(${B_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
