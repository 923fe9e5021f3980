# Node add-ons: shared libraries that the installed `node` loads with
# require(). They build against that node's own headers (V8, node and
# Node-API, whichever release is installed) and link no node library: V8's
# and node's symbols resolve from the `node` binary when it loads the file.
#
# Finding node (once, at configure time): the `node` (or `nodejs`) program on
# PATH, and its headers in <prefix>/include/node of that program's install
# prefix, else /usr/include/node or /usr/local/include/node. The headers must
# be those of the program: their NODE_MODULE_VERSION must equal the one the
# program reports, or the add-ons would be refused at load. Anything missing
# or mismatched stops the configuration with a message naming
# scripts/install-deps.sh, which installs Debian's nodejs and libnode-dev when
# node or its headers are missing.
#
#   VANTEL_NODE_EXECUTABLE     the node program
#   VANTEL_NODE_INCLUDE_DIR    its headers (node.h, node_api.h, v8.h, ...)
#   VANTEL_NODE_MODULE_VERSION the module ABI version both report
#   vantel_node_headers        INTERFACE target: the include folder and the V8
#                              build switches the program was built with
#                              (pointer compression, 31-bit Smis, sandbox),
#                              which change V8's object layout in the headers
#
# vantel_node_addon(<target> SOURCES ... [LIBS ...] [OUTPUT_NAME name]
#                   [OUTPUT_DIRECTORY dir] [EXPORTS symbol ...])
#   A module <name>.node (default name: the target's) in <dir> (default: the
#   build folder's bin/). NODE_GYP_MODULE_NAME is <name>, for node.h's
#   NODE_MODULE_INIT. The add-on's own code is compiled with hidden
#   visibility, and a version script lets only node's entry points out
#   (node_register_module_v*, napi_register_module_v*,
#   node_api_module_get_api_version_v*, and the EXPORTS named), whatever the
#   static libraries it links define.
#
# vantel_add_node_tests(NAME <prefix> FILES ... [ADDONS VAR=target ...]
#                       [LABELS ...] [TIMEOUT s] [ENVIRONMENT VAR=value ...])
#   One CTest per file, <prefix>.<file name without .test.js or .js>, run as
#   `node --expose-gc FILE` (node:test scripts; gc() is there for collection
#   tests). Each VAR=target puts the path of that add-on target's file into
#   the environment as VAR. In a sanitizer build (VANTEL_SANITIZE) node itself
#   is not instrumented, so the sanitizer run-times must be loaded first: the
#   tests get LD_PRELOAD with the compiler's libasan.so and libubsan.so, and
#   ASAN_OPTIONS=detect_leaks=0 (node's own allocations would all read as
#   leaks; the gtests check leaks). PRELOAD targets (shared libraries) are
#   preloaded after those. ENVIRONMENT adds or overrides variables.

function(_vantel_find_node)
  if(VANTEL_NODE_EXECUTABLE AND VANTEL_NODE_INCLUDE_DIR AND VANTEL_NODE_MODULE_VERSION)
    return()
  endif()
  set(hint "run scripts/install-deps.sh (as root), which installs Debian's nodejs and libnode-dev when node or its headers are missing")
  find_program(VANTEL_NODE_EXECUTABLE NAMES node nodejs)
  if(NOT VANTEL_NODE_EXECUTABLE)
    message(FATAL_ERROR "Node add-ons need the `node` program, which is not on PATH: ${hint}")
  endif()
  execute_process(COMMAND ${VANTEL_NODE_EXECUTABLE} -p "process.versions.modules"
                  OUTPUT_VARIABLE program_abi OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT program_abi MATCHES "^[0-9]+$")
    message(FATAL_ERROR "${VANTEL_NODE_EXECUTABLE} did not report its module version: ${hint}")
  endif()
  get_filename_component(real_program ${VANTEL_NODE_EXECUTABLE} REALPATH)
  get_filename_component(prefix ${real_program} DIRECTORY)
  get_filename_component(prefix ${prefix} DIRECTORY)
  find_path(VANTEL_NODE_INCLUDE_DIR node.h
            PATHS ${prefix}/include/node /usr/include/node /usr/local/include/node NO_DEFAULT_PATH)
  if(NOT VANTEL_NODE_INCLUDE_DIR OR NOT EXISTS ${VANTEL_NODE_INCLUDE_DIR}/v8.h
     OR NOT EXISTS ${VANTEL_NODE_INCLUDE_DIR}/node_version.h)
    unset(VANTEL_NODE_INCLUDE_DIR CACHE)
    message(FATAL_ERROR "Node add-ons need the headers of ${VANTEL_NODE_EXECUTABLE} (node.h, v8.h, node_version.h), "
                        "which are not in ${prefix}/include/node or /usr/include/node: ${hint}")
  endif()
  file(STRINGS ${VANTEL_NODE_INCLUDE_DIR}/node_version.h abi_line REGEX "^#define NODE_MODULE_VERSION [0-9]+")
  string(REGEX REPLACE ".* ([0-9]+).*" "\\1" header_abi "${abi_line}")
  if(NOT header_abi STREQUAL program_abi)
    message(FATAL_ERROR "The node headers in ${VANTEL_NODE_INCLUDE_DIR} are for module version ${header_abi}, "
                        "but ${VANTEL_NODE_EXECUTABLE} loads version ${program_abi}: ${hint}")
  endif()
  set(VANTEL_NODE_MODULE_VERSION ${program_abi} CACHE INTERNAL "Module ABI version of the installed node")
  message(STATUS "Node add-ons: ${VANTEL_NODE_EXECUTABLE} (module version ${program_abi}), headers ${VANTEL_NODE_INCLUDE_DIR}")
endfunction()

# The V8 build switches that change what the headers compile to, read from the
# config.gypi that node installs beside its headers (absent: none set), by the
# rules of the common.gypi installed with it.
function(_vantel_node_v8_definitions out)
  set(definitions "")
  set(config ${VANTEL_NODE_INCLUDE_DIR}/config.gypi)
  if(EXISTS ${config})
    file(READ ${config} text)
    foreach(variable v8_enable_v8_checks v8_enable_pointer_compression v8_enable_pointer_compression_shared_cage
                     v8_enable_31bit_smis_on_64bit_arch v8_enable_sandbox v8_enable_external_code_space)
      set(${variable} OFF)
      if(text MATCHES "'${variable}': *1[^0-9]")
        set(${variable} ON)
      endif()
    endforeach()
    if(v8_enable_v8_checks)
      list(APPEND definitions V8_ENABLE_CHECKS)
    endif()
    if(v8_enable_pointer_compression)
      list(APPEND definitions V8_COMPRESS_POINTERS)
      if(v8_enable_pointer_compression_shared_cage)
        list(APPEND definitions V8_COMPRESS_POINTERS_IN_SHARED_CAGE)
      else()
        list(APPEND definitions V8_COMPRESS_POINTERS_IN_ISOLATE_CAGE)
      endif()
    endif()
    if(v8_enable_pointer_compression OR v8_enable_31bit_smis_on_64bit_arch)
      list(APPEND definitions V8_31BIT_SMIS_ON_64BIT_ARCH)
    endif()
    if(v8_enable_sandbox)
      list(APPEND definitions V8_ENABLE_SANDBOX)
    endif()
    if(v8_enable_external_code_space)
      list(APPEND definitions V8_EXTERNAL_CODE_SPACE)
    endif()
  endif()
  set(${out} ${definitions} PARENT_SCOPE)
endfunction()

_vantel_find_node()
if(NOT TARGET vantel_node_headers)
  add_library(vantel_node_headers INTERFACE)
  # SYSTEM: V8's headers are not held to the project's warnings.
  target_include_directories(vantel_node_headers SYSTEM INTERFACE ${VANTEL_NODE_INCLUDE_DIR})
  _vantel_node_v8_definitions(v8_definitions)
  target_compile_definitions(vantel_node_headers INTERFACE BUILDING_NODE_EXTENSION ${v8_definitions})
endif()

function(vantel_node_addon target)
  cmake_parse_arguments(A "" "OUTPUT_NAME;OUTPUT_DIRECTORY" "SOURCES;LIBS;EXPORTS" ${ARGN})
  if(NOT A_OUTPUT_NAME)
    set(A_OUTPUT_NAME ${target})
  endif()
  if(NOT A_OUTPUT_DIRECTORY)
    set(A_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  endif()
  add_library(${target} MODULE ${A_SOURCES})
  target_link_libraries(${target} PRIVATE vantel_node_headers ${A_LIBS})
  target_compile_definitions(${target} PRIVATE NODE_GYP_MODULE_NAME=${A_OUTPUT_NAME})
  set_target_properties(${target} PROPERTIES
    PREFIX "" SUFFIX ".node" OUTPUT_NAME ${A_OUTPUT_NAME}
    LIBRARY_OUTPUT_DIRECTORY ${A_OUTPUT_DIRECTORY}
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  # Undefined symbols are V8's and node's, resolved from the loading program.
  # Only node's entry points leave the file (node's, Node-API's and its
  # version query), not even the standard library's vague-linkage type info.
  # EXPORTS names further symbols of the module's own that must leave it.
  set(exports ${CMAKE_BINARY_DIR}/vantel_node_addon_exports.map)
  set(extra "")
  if(A_EXPORTS)
    set(exports ${CMAKE_BINARY_DIR}/vantel_node_addon_exports_${target}.map)
    foreach(symbol IN LISTS A_EXPORTS)
      string(APPEND extra "    ${symbol};\n")
    endforeach()
  endif()
  file(WRITE ${exports}.in
       "{\n  global:\n    node_register_module_v*;\n    napi_register_module_v*;\n"
       "    node_api_module_get_api_version_v*;\n${extra}  local:\n    *;\n};\n")
  # Copied only when it changed, so a configure relinks nothing.
  configure_file(${exports}.in ${exports} COPYONLY)
  target_link_options(${target} PRIVATE -Wl,--exclude-libs,ALL -Wl,--version-script=${exports})
  set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${exports})
endfunction()

# The sanitizer run-times a test of an add-on must preload under an
# uninstrumented node ("" outside sanitizer builds).
function(_vantel_node_preload out)
  set(preload "")
  if(VANTEL_SANITIZE)
    foreach(runtime libasan.so libubsan.so)
      execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
                      OUTPUT_VARIABLE path OUTPUT_STRIP_TRAILING_WHITESPACE)
      get_filename_component(path "${path}" REALPATH)
      if(NOT IS_ABSOLUTE "${path}" OR NOT EXISTS "${path}")
        message(FATAL_ERROR "The sanitizer build's node tests need ${runtime} of ${CMAKE_CXX_COMPILER}, which it does not know")
      endif()
      list(APPEND preload ${path})
    endforeach()
    list(JOIN preload ":" preload)
  endif()
  set(${out} "${preload}" PARENT_SCOPE)
endfunction()

function(vantel_add_node_tests)
  cmake_parse_arguments(N "" "NAME;TIMEOUT" "FILES;ADDONS;LABELS;ENVIRONMENT;PRELOAD" ${ARGN})
  if(NOT N_TIMEOUT)
    set(N_TIMEOUT 300)
  endif()
  set(environment "")
  set(addon_targets "")
  foreach(pair IN LISTS N_ADDONS)
    if(NOT pair MATCHES "^([A-Za-z_][A-Za-z0-9_]*)=(.+)$")
      message(FATAL_ERROR "vantel_add_node_tests(${N_NAME}): ADDONS takes VAR=target, not \"${pair}\"")
    endif()
    list(APPEND environment "${CMAKE_MATCH_1}=$<TARGET_FILE:${CMAKE_MATCH_2}>")
    list(APPEND addon_targets ${CMAKE_MATCH_2})
  endforeach()
  _vantel_node_preload(preload)
  # Libraries of the test's own (a shim of the host program's exports) load
  # after the sanitizer run-times.
  foreach(target IN LISTS N_PRELOAD)
    if(preload)
      string(APPEND preload ":")
    endif()
    string(APPEND preload "$<TARGET_FILE:${target}>")
    list(APPEND addon_targets ${target})
  endforeach()
  if(preload)
    list(APPEND environment "LD_PRELOAD=${preload}" "ASAN_OPTIONS=detect_leaks=0")
  endif()
  list(APPEND environment ${N_ENVIRONMENT})
  foreach(file IN LISTS N_FILES)
    get_filename_component(path ${file} ABSOLUTE)
    get_filename_component(name ${file} NAME)
    string(REGEX REPLACE "(\\.test)?\\.[cm]?js$" "" name "${name}")
    set(test ${N_NAME}.${name})
    add_test(NAME ${test} COMMAND ${VANTEL_NODE_EXECUTABLE} --expose-gc ${path}
             WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR})
    set_tests_properties(${test} PROPERTIES TIMEOUT ${N_TIMEOUT} ENVIRONMENT "${environment}")
    if(N_LABELS)
      set_tests_properties(${test} PROPERTIES LABELS "${N_LABELS}")
    endif()
  endforeach()
endfunction()
