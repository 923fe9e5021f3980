# Unity batches for libraries (those whose CMakeLists call vantel_unity_library). Most of a library source's compile time
# goes to the same headers and the same template and inline code (strings,
# smart pointers, std::function, containers, FFmpeg's and the project's
# headers) that every other source of the library compiles again; a batch of
# files compiled as one pays for them once. The test programs do the same
# (VANTEL_TEST_UNITY_BUILD in VantelHelpers.cmake), and this takes its first
# value from that switch unless it is set on its own (later changes of the
# test switch leave it as the cache has it). A batch recompiles whole when one of its
# files changes, so an editing session may prefer
# -DVANTEL_UNITY_BUILD=OFF, which builds every source alone.
option(VANTEL_UNITY_BUILD "Compile the big libraries' sources in batches (unity build)" ${VANTEL_TEST_UNITY_BUILD})
set(VANTEL_UNITY_BATCH 32 CACHE STRING "Library sources per unity batch")
# Library sources that compile on their own even in a unity build. Names a
# source keeps to itself (anonymous namespace, static, a macro it defines)
# must differ between the sources of one library, or the source goes here.
# Paths are relative to the project's root. Sources with compile options,
# definitions or include folders of their own stay alone anyway.
set(VANTEL_UNITY_SKIP
  # A file-scope "using namespace rk_decoder_thread" makes its message names
  # ambiguous with the demuxer thread's in any file after it in a batch.
  media/core/decoder/RkDecoderThread.cpp
  media/core/decoder/RkDecoderThreadAPI.cpp
  # Each document kind's binding names its N-API callbacks (Construct,
  # Finalize, GetPageCount, ...) alike in its own anonymous namespace.
  addons/docviewer/NodePdf.cpp
  addons/docviewer/NodeWord.cpp
  addons/docviewer/NodePagrinViewerBorderLess.cpp
)

# vantel_unity_library(<target>)
# Compiles the target's C++ sources in batches of VANTEL_UNITY_BATCH when
# VANTEL_UNITY_BUILD is on. Call it after the target has all its sources. The
# batches include each file by its path from the project's root, as the test
# batches do, so that ccache hits from a clone in another folder.
function(vantel_unity_library target)
  if(NOT VANTEL_UNITY_BUILD)
    _vantel_unity_batches(${target} ${VANTEL_UNITY_BATCH} library)
    _vantel_unity_batches(${target} ${VANTEL_UNITY_BATCH} library PREFIX batch_optimized_)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(source_dir ${target} SOURCE_DIR)
  set(eligible "")
  # Files that keep the optimizer while the rest of the target does not
  # (vantel_keep_optimization(<target> SOURCES ...)) are batched apart, their
  # batches compiled with the same options.
  set(optimized "")
  foreach(source IN LISTS sources)
    get_filename_component(path ${source} ABSOLUTE BASE_DIR ${source_dir})
    file(RELATIVE_PATH relative ${PROJECT_SOURCE_DIR} ${path})
    if(relative IN_LIST VANTEL_UNITY_SKIP OR relative MATCHES "^\\.\\./" OR NOT relative MATCHES "\\.cpp$")
      continue()
    endif()
    get_source_file_property(kept ${path} TARGET_DIRECTORY ${target} VANTEL_KEEP_OPTIMIZATION)
    set(own_settings FALSE)
    foreach(property COMPILE_OPTIONS COMPILE_DEFINITIONS COMPILE_FLAGS INCLUDE_DIRECTORIES GENERATED)
      get_source_file_property(value ${path} TARGET_DIRECTORY ${target} ${property})
      if(property STREQUAL "COMPILE_OPTIONS" AND kept AND "${value}" STREQUAL "${VANTEL_KEPT_OPTIMIZATION}")
        continue()
      endif()
      if(value)
        set(own_settings TRUE)
      endif()
    endforeach()
    if(own_settings)
      continue()
    elseif(kept)
      list(APPEND optimized ${relative})
    else()
      list(APPEND eligible ${relative})
    endif()
  endforeach()
  _vantel_unity_batches(${target} ${VANTEL_UNITY_BATCH} library ${eligible})
  _vantel_unity_batches(${target} ${VANTEL_UNITY_BATCH} library PREFIX batch_optimized_
                        OPTIONS ${VANTEL_KEPT_OPTIMIZATION} SOURCES ${optimized})
endfunction()

# _vantel_unity_batches(<target> <size> <kind> <sources...>)
# _vantel_unity_batches(<target> <size> <kind> PREFIX <prefix> [OPTIONS <options>...] SOURCES <sources...>)
# Shared by the test and the library batches: compiles the sources, given by
# their paths from the project's root, in batches of <size> files of
# <target>, written as <target>_unity/<prefix><n>.cpp (prefix batch_ unless
# given) beside the target's build files under a first line that names <kind>
# (the batch check tells library batches by it), each batch compiled with
# OPTIONS besides the target's. A file is rewritten only when its list
# changes, so a reconfigure rebuilds nothing. A single source stays as it is.
function(_vantel_unity_batches target size kind)
  cmake_parse_arguments(B "" "PREFIX" "OPTIONS;SOURCES" ${ARGN})
  if(NOT B_PREFIX)
    set(B_PREFIX batch_)
    set(B_SOURCES ${B_UNPARSED_ARGUMENTS})
  endif()
  get_target_property(binary_dir ${target} BINARY_DIR)
  list(LENGTH B_SOURCES total)
  set(batch "")
  set(count 0)
  set(index 0)
  if(total GREATER_EQUAL 2)
    foreach(relative IN LISTS B_SOURCES)
      set_source_files_properties(${PROJECT_SOURCE_DIR}/${relative} TARGET_DIRECTORY ${target}
        PROPERTIES HEADER_FILE_ONLY ON)
      string(APPEND batch "#include \"${relative}\"\n")
      math(EXPR count "${count} + 1")
      math(EXPR seen "${index} * ${size} + ${count}")
      if(count EQUAL size OR seen EQUAL total)
        set(VANTEL_UNITY_CONTENT "// Generated: ${kind} sources compiled as one.\n${batch}")
        set(file ${binary_dir}/${target}_unity/${B_PREFIX}${index}.cpp)
        file(CONFIGURE OUTPUT ${file} CONTENT "@VANTEL_UNITY_CONTENT@" @ONLY)
        target_sources(${target} PRIVATE ${file})
        if(B_OPTIONS)
          set_source_files_properties(${file} TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS "${B_OPTIONS}")
        endif()
        math(EXPR index "${index} + 1")
        set(batch "")
        set(count 0)
      endif()
    endforeach()
  endif()
  # A target that lost sources has fewer batches now (none with fewer than
  # two sources); the old last ones go, as the batch check would still read
  # them.
  file(GLOB written ${binary_dir}/${target}_unity/${B_PREFIX}*.cpp)
  foreach(file IN LISTS written)
    string(REGEX MATCH "/${B_PREFIX}([0-9]+)\\.cpp$" matched ${file})
    if(matched AND CMAKE_MATCH_1 GREATER_EQUAL index)
      file(REMOVE ${file})
    endif()
  endforeach()
  if(index GREATER 0)
    target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  endif()
endfunction()
