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

# GoogleTest and GoogleMock are the heaviest headers every test source parses.
# With VANTEL_GTEST_PCH they are compiled once, as a precompiled header that
# every test program reuses. It is off by default: a two-core measurement showed
# no gain, ccache's hits across clones are proven only without it, and the
# unity build below already parses those headers once per batch.
option(VANTEL_GTEST_PCH "Share a GoogleTest precompiled header among test programs" OFF)

# Test programs build differently from the libraries they test, because their
# compile time is most of a cold build's and their process start is paid once
# per test suite:
# - their own sources compile without optimization: a test body is assertion
#   code that runs once, while code under test that computes keeps the build
#   type's optimization in its libraries (see vantel_keep_optimization);
# - they are sources of a unity build, a batch of files compiled as one, so
#   GoogleTest's, GoogleMock's and the project's headers are parsed once per
#   batch instead of once per file. Names a test file keeps to itself (in an
#   anonymous namespace or static) must then differ between the files of one
#   program.
option(VANTEL_TEST_UNITY_BUILD "Compile each test program's sources in batches (unity build)" ON)
set(VANTEL_TEST_UNITY_BATCH 32 CACHE STRING "Test sources per unity batch")
# Test sources that define, in an anonymous namespace or as static, a name that
# another file of their program defines too. In one batch the two would clash
# or, worse, overload each other, and a call could silently reach the other
# file's helper; so each of these compiles on its own until the name is made
# unique. Paths are relative to the project's root.
set(VANTEL_TEST_UNITY_SKIP
  # Compile definitions of its own, set after the program is declared.
  media/core/utils/tests/RkCoreExportsTest.cpp
  media/core/player/tests/RkCoreHostTest.cpp
  media/core/player/tests/RkCorePlayerE2ETest.cpp
)
set(VANTEL_TEST_COMPILE_OPTIONS -O0 ${VANTEL_ASAN_CHECKS_AS_CALLS})

# The sanitizer build runs every test but no benchmark, and most libraries,
# test peers and drivers do little work per test: there they compile without
# optimization (root CMakeLists.txt), which halves their compile time and costs
# their tests next to nothing. Code whose tests spend their time computing in
# it (NN kernels, layers and their driver, the barcode readers, the media
# core's decoding and pixel paths, raster, Direct3D, GDI, toolkit and page
# drawing, the scene logic engine, the plug-in host) keeps the build type's
# optimization (-O1 there) by calling vantel_keep_optimization(<target>...);
# a test program sets its own (-O0,
# VANTEL_TEST_COMPILE_OPTIONS above) in every build. Builds without the
# sanitizers keep the build type's optimization everywhere.
#
# Most of a big library is not where its tests spend their time: parsing,
# set-up, error paths and glue run a few times per case. Such a library names
# only its hot files, vantel_keep_optimization(<target> SOURCES <files>...)
# (paths relative to the calling folder), and the rest compiles at -O0; the
# optimizer costs about twice the compile time of -O0 under the sanitizers,
# and pays only where a test loops. A unity build puts the hot files in
# batches of their own (cmake/VantelUnity.cmake).
function(vantel_keep_optimization)
  cmake_parse_arguments(K "" "" "SOURCES" ${ARGN})
  if(NOT K_SOURCES)
    set_property(TARGET ${K_UNPARSED_ARGUMENTS} PROPERTY VANTEL_OWN_OPTIMIZATION ON)
    return()
  endif()
  list(LENGTH K_UNPARSED_ARGUMENTS targets)
  if(NOT targets EQUAL 1)
    message(FATAL_ERROR "vantel_keep_optimization(<target> SOURCES ...) takes one target")
  endif()
  foreach(source IN LISTS K_SOURCES)
    get_filename_component(path ${source} ABSOLUTE)
    if(NOT EXISTS ${path})
      message(FATAL_ERROR "vantel_keep_optimization(${K_UNPARSED_ARGUMENTS}): no file ${path}")
    endif()
    if(VANTEL_KEPT_OPTIMIZATION)
      # In front of the file's own options, so that a file which asks for
      # more (-O2) still gets it.
      get_source_file_property(own ${path} TARGET_DIRECTORY ${K_UNPARSED_ARGUMENTS} COMPILE_OPTIONS)
      if(NOT own)
        set(own "")
      endif()
      set_property(SOURCE ${path} TARGET_DIRECTORY ${K_UNPARSED_ARGUMENTS} PROPERTY
        COMPILE_OPTIONS ${VANTEL_KEPT_OPTIMIZATION} ${own})
      set_property(SOURCE ${path} TARGET_DIRECTORY ${K_UNPARSED_ARGUMENTS} PROPERTY VANTEL_KEEP_OPTIMIZATION ON)
    endif()
  endforeach()
endfunction()

# Code whose reports print file and line (check failures, stack traces)
# needs line tables in every build type. -g1 holds them; full debug
# information costs a fifth more compile time under the sanitizers and adds
# nothing to a report, so a build type that already asks for some (-g, -g1)
# keeps its own level.
function(vantel_keep_line_tables)
  string(TOUPPER "${CMAKE_BUILD_TYPE}" config)
  if(NOT " ${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${config}} " MATCHES " -g[123]? ")
    foreach(target IN LISTS ARGN)
      target_compile_options(${target} PRIVATE -g1)
    endforeach()
  endif()
endfunction()

# The precompiled header must be built with the test programs' own options,
# or GCC silently parses the headers again.
function(_vantel_gtest_pch)
  if(TARGET vantel_gtest_pch)
    return()
  endif()
  set(source ${CMAKE_BINARY_DIR}/vantel_gtest_pch.cpp)
  if(NOT EXISTS ${source})
    file(WRITE ${source} "// Holds the shared GoogleTest precompiled header.\n")
  endif()
  add_library(vantel_gtest_pch OBJECT ${source})
  set_target_properties(vantel_gtest_pch PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(vantel_gtest_pch PRIVATE -fPIE ${VANTEL_TEST_COMPILE_OPTIONS})
  target_link_libraries(vantel_gtest_pch PRIVATE GTest::gtest GTest::gmock)
  target_precompile_headers(vantel_gtest_pch PRIVATE <gtest/gtest.h> <gmock/gmock.h>)
  set_property(TARGET vantel_gtest_pch PROPERTY VANTEL_OWN_OPTIMIZATION ON)
endfunction()

# The batches are written here rather than by CMake's own unity build, whose
# batch files include each source by its absolute path: a clone in another
# folder would then miss every test compilation in ccache. These include the
# sources by their path from the project's root, which is on the include path.
# A file is rewritten only when its list changes, so a reconfigure rebuilds
# nothing.
function(_vantel_test_unity target)
  set(eligible "")
  foreach(source IN LISTS ARGN)
    get_filename_component(path ${source} ABSOLUTE)
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${path})
    if(NOT relative IN_LIST VANTEL_TEST_UNITY_SKIP AND NOT relative MATCHES "^\\.\\./" AND relative MATCHES "\\.cpp$")
      list(APPEND eligible ${relative})
    endif()
  endforeach()
  list(LENGTH eligible total)
  if(total LESS 2)
    return()
  endif()
  # The batch writer lives in cmake/VantelUnity.cmake (included after this file).
  _vantel_unity_batches(${target} ${VANTEL_TEST_UNITY_BATCH} test ${eligible})
  # A batch includes its files, and GCC takes an anonymous-namespace base
  # class in an included file for one that a header would share.
  target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
endfunction()

# Where every suite's run writes its GoogleTest XML report (one file per CTest
# test; scripts/test.sh clears the folder before a run and counts the cases).
set(VANTEL_GTEST_REPORTS ${CMAKE_BINARY_DIR}/gtest-reports)

# vantel_add_test(NAME n SOURCES ... [LIBS ...] [LABELS ...] [TIMEOUT s] [DEPENDS targets...]
#                 [ENVIRONMENT VAR=value ...] [NO_PRECOMPILED_HEADER])
# A GoogleTest binary whose suites CTest lists one by one as "<n>.<Suite>"
# (cmake/VantelGTestSuites.cmake), so that `ctest -R <n>` selects one program
# and `ctest -R '<n>\.<Suite>$'` one suite. The cases of a suite share one
# process, run in their order in the program; a case must therefore leave no
# state behind that another case could trip over. A case that truly needs a
# process to itself (it opens a once-per-process facility) is a suite of its
# own, with a comment that says so, or goes in a program of its own (see
# vantel_add_test_folder). A program whose many suites cost less than its
# start runs them all in one process instead (vantel_share_test_process,
# cmake/VantelGTestSuites.cmake), and names the suites that keep their own.
# The time-out holds for each run. NO_PRECOMPILED_HEADER is
# for programs whose libraries add flags that change the headers (OpenMP
# defines _OPENMP), where the shared precompiled header cannot be used.
function(vantel_add_test)
  cmake_parse_arguments(T "NO_PRECOMPILED_HEADER" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;DEPENDS;ENVIRONMENT" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  target_compile_options(${T_NAME} PRIVATE ${VANTEL_TEST_COMPILE_OPTIONS})
  set_property(TARGET ${T_NAME} PROPERTY VANTEL_OWN_OPTIMIZATION ON)
  if(VANTEL_TEST_UNITY_BUILD)
    _vantel_test_unity(${T_NAME} ${T_SOURCES})
  endif()
  if(VANTEL_GTEST_PCH AND NOT T_NO_PRECOMPILED_HEADER)
    _vantel_gtest_pch()
    target_precompile_headers(${T_NAME} REUSE_FROM vantel_gtest_pch)
  endif()
  if(VANTEL_GTEST_PCH AND CCACHE_PROGRAM AND NOT T_NO_PRECOMPILED_HEADER)
    # ccache caches compilations that use a precompiled header only with
    # these sloppiness settings.
    set_target_properties(${T_NAME} PROPERTIES CXX_COMPILER_LAUNCHER
      "/usr/bin/env;CCACHE_SLOPPINESS=pch_defines,time_macros;${CCACHE_PROGRAM}")
  endif()
  # The environment goes in front of the program through env(1), which both
  # the listing of its suites and every suite's run start it with.
  set(emulator /usr/bin/env VANTEL_BIN_DIR=${CMAKE_BINARY_DIR}/bin ${T_ENVIRONMENT})
  set_target_properties(${T_NAME} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests
    CROSSCOMPILING_EMULATOR "${emulator}")
  if(T_DEPENDS)
    add_dependencies(${T_NAME} ${T_DEPENDS})
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(cost "")
  # A first run has no measured costs, so CTest would start the end-to-end
  # suites, the longest by far, wherever they fall in the list, and a long one
  # started last leaves the other cores idle until it ends.
  if("e2e" IN_LIST T_LABELS)
    set(cost COST 100)
  endif()
  # Listing a program's suites starts it once; on a busy machine a sanitizer
  # build can take longer than the default 5 s for that alone.
  vantel_gtest_suites(${T_NAME}
    EMULATOR ${emulator}
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    REPORTS ${VANTEL_GTEST_REPORTS}
    DISCOVERY_TIMEOUT 60
    TIMEOUT ${T_TIMEOUT}
    LABELS ${T_LABELS}
    ${cost})
endfunction()

# vantel_add_test_folder(PREFIX p SOURCES ... [LIBS ...] [E2E_MATCH regex] [E2E_TIMEOUT s]
#                        [DEPENDS targets...] [ENVIRONMENT VAR=value ...] [NO_PRECOMPILED_HEADER]
#                        [BY_FOLDER])
# The test programs of a library that picks up its tests/<Name>Test.cpp files
# by glob. Every sanitizer-built program costs a link and a discovery run, so
# the sources share one program per library: <p>_tests, and <p>_e2e_tests
# (label e2e, longer time-out) for those whose file name matches E2E_MATCH.
# Suites keep apart by their names, and each suite runs in a process of its
# own. With BY_FOLDER, the program is one per top sub-folder instead,
# <p>_<folder>_tests for <folder>/tests/*.cpp and for the tests/ folders
# further down in <folder> (the e2e program stays one): a
# program that links a big static library holds only the objects its tests
# reach, and with them only the shared libraries those need, which every
# suite's process loads at its start. A source that changes the whole process
# (a global test environment, which every suite's process would set up; a C
# function of its own that takes the place of the C library's; its own main;
# or the word VANTEL_OWN_TEST_PROGRAM in a comment) keeps a program of its
# own, <p>_<Name>.
function(vantel_add_test_folder)
  cmake_parse_arguments(F "NO_PRECOMPILED_HEADER;BY_FOLDER" "PREFIX;E2E_MATCH;E2E_TIMEOUT" "SOURCES;LIBS;DEPENDS;ENVIRONMENT" ${ARGN})
  if(NOT F_E2E_TIMEOUT)
    set(F_E2E_TIMEOUT 900)
  endif()
  set(pch "")
  if(F_NO_PRECOMPILED_HEADER)
    set(pch NO_PRECOMPILED_HEADER)
  endif()
  set(groups "")
  set(shared_e2e "")
  foreach(source IN LISTS F_SOURCES)
    get_filename_component(name ${source} NAME_WE)
    set(e2e FALSE)
    if(F_E2E_MATCH AND name MATCHES "${F_E2E_MATCH}")
      set(e2e TRUE)
    endif()
    file(STRINGS ${source} process_wide
         REGEX "AddGlobalTestEnvironment|FailingThreadStart\\.h|(^| )int +main *\\(|VANTEL_OWN_TEST_PROGRAM")
    if(process_wide)
      if(e2e)
        vantel_add_test(NAME ${F_PREFIX}_${name} SOURCES ${source} LIBS ${F_LIBS} DEPENDS ${F_DEPENDS} ENVIRONMENT ${F_ENVIRONMENT} ${pch}
                        LABELS e2e TIMEOUT ${F_E2E_TIMEOUT})
      else()
        vantel_add_test(NAME ${F_PREFIX}_${name} SOURCES ${source} LIBS ${F_LIBS} DEPENDS ${F_DEPENDS} ENVIRONMENT ${F_ENVIRONMENT} ${pch})
      endif()
    elseif(e2e)
      list(APPEND shared_e2e ${source})
    else()
      set(group ${F_PREFIX})
      if(F_BY_FOLDER)
        get_filename_component(folder ${source} DIRECTORY)
        file(RELATIVE_PATH folder ${CMAKE_CURRENT_SOURCE_DIR} ${folder})
        string(REGEX REPLACE "(^|/)tests$" "" folder "${folder}")
        string(REGEX REPLACE "/.*$" "" folder "${folder}")
        if(folder)
          set(group ${F_PREFIX}_${folder})
        endif()
      endif()
      list(APPEND groups ${group})
      list(APPEND shared_${group} ${source})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES groups)
  foreach(group IN LISTS groups)
    vantel_add_test(NAME ${group}_tests SOURCES ${shared_${group}} LIBS ${F_LIBS} DEPENDS ${F_DEPENDS} ENVIRONMENT ${F_ENVIRONMENT} ${pch})
  endforeach()
  if(shared_e2e)
    vantel_add_test(NAME ${F_PREFIX}_e2e_tests SOURCES ${shared_e2e} LIBS ${F_LIBS} DEPENDS ${F_DEPENDS} ENVIRONMENT ${F_ENVIRONMENT} ${pch}
                    LABELS e2e TIMEOUT ${F_E2E_TIMEOUT})
  endif()
endfunction()

# vantel_add_benchmark(NAME n SOURCES ... [LIBS ...])
# Google Benchmark binaries; never run by CTest, only by scripts/bench.sh.
# The sanitizer build compiles and links them, so that a change which breaks
# one fails CI, but never runs them: their own sources skip the
# instrumentation there (about two fifths of their compile time), while the
# sanitized libraries they link keep theirs.
function(vantel_add_benchmark)
  cmake_parse_arguments(B "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${B_NAME} ${B_SOURCES})
  target_link_libraries(${B_NAME} PRIVATE ${B_LIBS} benchmark::benchmark Threads::Threads)
  if(VANTEL_SANITIZE)
    target_compile_options(${B_NAME} PRIVATE -fno-sanitize=all)
  endif()
  set_target_properties(${B_NAME} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()
