# Registers a GoogleTest program's suites as CTest tests, one test per suite:
# "<program>.<Suite>", which runs the program once with --gtest_filter=<Suite>.*
# So a program starts once per suite rather than once per case: a sanitizer
# build linked with FFmpeg loads some 170 shared libraries and binds tens of
# thousands of symbols at every start, and LeakSanitizer scans tens of
# megabytes of instrumented globals at every exit, which cost more than most
# cases' work.
#
# A program whose suites leave nothing behind that another suite could trip
# over can go further (vantel_share_test_process): one test, "<program>.suites",
# runs all its suites in one process, but for those it names as needing a
# process of their own (a once-per-process facility), which keep a test each.
# A named suite that the program no longer has fails as
# "<program>.<Suite>.NOT_A_SUITE", so that the list stays true. A program
# that names none is not listed at all: its one test runs every suite.
#
# Two halves. vantel_gtest_suites(), called at configure time, writes a small
# file that CTest includes whenever it reads the test list. That file includes
# this script again at CTest time (VANTEL_GTEST_SUITES_LIST set), which lists
# the program's suites with --gtest_list_tests and writes their tests, unless
# the list written earlier is newer than the program. The build never runs a
# test program.
#
# Skips: CTest's SKIP_REGULAR_EXPRESSION marks a test skipped when its output
# matches, whatever its exit status, so a skipped case would hide a failing
# case of the same suite. The suites' tests carry no skip pattern: the exit
# status alone decides, and a case's skip shows in the suite's report (see
# below) and in scripts/test.sh's counts.
#
# Reports: every suite's run writes GoogleTest's XML report, with each case's
# time and result, to <build>/gtest-reports/<program>.<Suite>.xml ('/' in a
# suite name written as '~'), which scripts/test.sh and scripts/ci-profile.sh
# read.

if(NOT VANTEL_GTEST_SUITES_LIST)

  # vantel_gtest_suites(<target> EMULATOR <argv...> WORKING_DIRECTORY <dir> REPORTS <dir>
  #                     TIMEOUT <s> [LABELS <label>...] [COST <n>] [DISCOVERY_TIMEOUT <s>])
  function(vantel_gtest_suites target)
    cmake_parse_arguments(S "" "WORKING_DIRECTORY;REPORTS;DISCOVERY_TIMEOUT;TIMEOUT;COST" "EMULATOR;LABELS" ${ARGN})
    if(NOT S_DISCOVERY_TIMEOUT)
      set(S_DISCOVERY_TIMEOUT 60)
    endif()
    # The program's path is known only at generation: a folder's CMakeLists
    # may still move a program after declaring it.
    set(program "$<TARGET_FILE:${target}>")
    set(list_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
    set(include_file ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake)
    # Each value is written as a bracket argument, so that ';' in a list
    # (the emulator's arguments, LABELS) stays as it is.
    set(settings "")
    foreach(pair IN ITEMS
        "VANTEL_GTEST_SUITES_LIST=1"
        "SUITES_PROGRAM=${program}"
        "SUITES_NAME=${target}"
        "SUITES_EMULATOR=${S_EMULATOR}"
        "SUITES_WORKING_DIRECTORY=${S_WORKING_DIRECTORY}"
        "SUITES_REPORTS=${S_REPORTS}"
        "SUITES_TIMEOUT=${S_DISCOVERY_TIMEOUT}"
        "SUITES_TEST_TIMEOUT=${S_TIMEOUT}"
        "SUITES_LABELS=${S_LABELS}"
        "SUITES_COST=${S_COST}"
        "SUITES_SHARED=$<BOOL:$<TARGET_PROPERTY:${target},VANTEL_SHARED_TEST_PROCESS>>"
        "SUITES_OWN_PROCESS=$<TARGET_PROPERTY:${target},VANTEL_OWN_PROCESS_SUITES>"
        "SUITES_OUTPUT=${list_file}")
      string(FIND "${pair}" "=" at)
      string(SUBSTRING "${pair}" 0 ${at} variable)
      math(EXPR at "${at} + 1")
      string(SUBSTRING "${pair}" ${at} -1 value)
      string(APPEND settings "    set(${variable} [==[${value}]==])\n")
    endforeach()
    file(GENERATE OUTPUT ${include_file} CONTENT
"if(EXISTS [==[${program}]==])
  if(NOT EXISTS [==[${list_file}]==]
     OR NOT [==[${list_file}]==] IS_NEWER_THAN [==[${program}]==]
     OR NOT [==[${list_file}]==] IS_NEWER_THAN [==[${include_file}]==]
     OR NOT [==[${list_file}]==] IS_NEWER_THAN [==[${CMAKE_CURRENT_FUNCTION_LIST_FILE}]==])
${settings}    include([==[${CMAKE_CURRENT_FUNCTION_LIST_FILE}]==])
  endif()
  if(EXISTS [==[${list_file}]==])
    include([==[${list_file}]==])
  else()
    add_test([==[${target}.LIST_FAILED]==] [==[${CMAKE_COMMAND}]==] -E false)
  endif()
else()
  add_test([==[${target}.NOT_BUILT]==] [==[${CMAKE_COMMAND}]==] -E false)
endif()
")
    set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include_file})
  endfunction()

  # vantel_share_test_process(<target> [OWN_PROCESS <suite>...])
  # Runs the program's suites in one process, but for the OWN_PROCESS ones
  # (see above). Called wherever the program is declared; the test list
  # reads it when the build is generated.
  function(vantel_share_test_process target)
    cmake_parse_arguments(S "" "" "OWN_PROCESS" ${ARGN})
    set_target_properties(${target} PROPERTIES VANTEL_SHARED_TEST_PROCESS ON VANTEL_OWN_PROCESS_SUITES "${S_OWN_PROCESS}")
  endfunction()

  return()
endif()

# CTest time: list the suites and write their tests. A program whose suites
# all share its one process needs no list (a start of its own, one after
# another for every program, before any test runs): its one test runs them all.
if(SUITES_SHARED AND NOT SUITES_OWN_PROCESS)
  set(suites "")
else()
  execute_process(
    COMMAND ${SUITES_EMULATOR} ${SUITES_PROGRAM} --gtest_list_tests
    WORKING_DIRECTORY ${SUITES_WORKING_DIRECTORY}
    TIMEOUT ${SUITES_TIMEOUT}
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE errors
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    message(WARNING "${SUITES_PROGRAM} --gtest_list_tests failed (${result}):\n${listing}\n${errors}")
    file(REMOVE ${SUITES_OUTPUT})
    return()
  endif()

  # A suite's line starts in the first column and ends with '.', maybe followed
  # by a comment with the type parameter ("Foo/0.  # TypeParam = int"); its
  # cases follow, indented. Only the suite lines matter here.
  string(REPLACE ";" "\\;" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites "")
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ #][^ ]*)\\.( .*)?$")
      list(APPEND suites "${CMAKE_MATCH_1}")
    endif()
  endforeach()
  list(REMOVE_DUPLICATES suites)
endif()

set(VANTEL_GTEST_SUITES_LIST "")
set(out "# Written by ${CMAKE_CURRENT_LIST_FILE} for ${SUITES_PROGRAM}\n")
set(quoted_properties " TIMEOUT [==[${SUITES_TEST_TIMEOUT}]==]")
if(SUITES_LABELS)
  string(APPEND quoted_properties " LABELS [==[${SUITES_LABELS}]==]")
endif()
if(SUITES_COST)
  string(APPEND quoted_properties " COST [==[${SUITES_COST}]==]")
endif()
# add_test and its properties for one run of the program with <filter>.
macro(_suites_add_run name filter)
  string(REPLACE "/" "~" report "${name}")
  set(command "")
  foreach(item IN LISTS SUITES_EMULATOR ITEMS "${SUITES_PROGRAM}" "--gtest_filter=${filter}"
          "--gtest_output=xml:${SUITES_REPORTS}/${report}.xml")
    string(APPEND command " [==[${item}]==]")
  endforeach()
  string(APPEND out "add_test([==[${name}]==]${command})\n")
  string(APPEND out "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${SUITES_WORKING_DIRECTORY}]==]${quoted_properties})\n")
endmacro()

set(own_process "")
if(SUITES_SHARED)
  # (CTest reads this with the old policies: no IN_LIST.)
  foreach(suite IN LISTS SUITES_OWN_PROCESS)
    list(FIND suites "${suite}" at)
    if(at GREATER -1)
      list(APPEND own_process "${suite}")
    else()
      string(APPEND out "add_test([==[${SUITES_NAME}.${suite}.NOT_A_SUITE]==] [==[${CMAKE_COMMAND}]==] -E false)\n")
    endif()
  endforeach()
  list(LENGTH suites all)
  list(LENGTH own_process own)
  if(all GREATER own OR NOT SUITES_OWN_PROCESS)
    # GoogleTest itself leaves the disabled suites out of this run.
    set(filter "*")
    if(own_process)
      list(TRANSFORM own_process APPEND ".*" OUTPUT_VARIABLE excluded)
      list(JOIN excluded ":" excluded)
      set(filter "-${excluded}")
    endif()
    _suites_add_run("${SUITES_NAME}.suites" "${filter}")
  endif()
endif()

foreach(suite IN LISTS suites)
  list(FIND own_process "${suite}" at)
  if(SUITES_SHARED AND at EQUAL -1)
    continue()
  endif()
  set(name "${SUITES_NAME}.${suite}")
  _suites_add_run("${name}" "${suite}.*")
  # A suite whose name says it is disabled stays listed, as GoogleTest's own
  # listing keeps it, but does not run.
  if(suite MATCHES "^DISABLED_|/DISABLED_")
    string(APPEND out "set_tests_properties([==[${name}]==] PROPERTIES DISABLED TRUE)\n")
  endif()
endforeach()
file(WRITE ${SUITES_OUTPUT} "${out}")
