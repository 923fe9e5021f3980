# Every deliverable carries its four-part file version in an ELF note that the
# version-resource stand-in (platform/fileversion) reads from the file:
#
#   owner "Vantel", type 1, 8 bytes: u32 LE (major << 16 | minor),
#                                     u32 LE (third << 16 | fourth)
#
# in an allocated section ".note.vantel.version" (so `readelf -n` lists it and
# it sits in a PT_NOTE segment). The two words are the most and least
# significant halves of the version as a version resource holds them.
#
#   vantel_file_version(<target> [VERSION a.b.c.d])
#
# VERSION defaults to the project's version; each part is 0..65535.
enable_language(ASM)

set(_VANTEL_FILE_VERSION_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/VantelFileVersionNote.S.in)

function(vantel_file_version target)
  cmake_parse_arguments(V "" "VERSION" "" ${ARGN})
  if(NOT V_VERSION)
    set(V_VERSION ${PROJECT_VERSION})
  endif()
  if(NOT V_VERSION MATCHES "^([0-9]+)\\.([0-9]+)\\.([0-9]+)\\.([0-9]+)$")
    message(FATAL_ERROR "vantel_file_version(${target}): \"${V_VERSION}\" is not a four-part version a.b.c.d")
  endif()
  set(parts ${CMAKE_MATCH_1} ${CMAKE_MATCH_2} ${CMAKE_MATCH_3} ${CMAKE_MATCH_4})
  foreach(p IN LISTS parts)
    if(p GREATER 65535)
      message(FATAL_ERROR "vantel_file_version(${target}): part ${p} of ${V_VERSION} is above 65535")
    endif()
  endforeach()
  list(GET parts 0 major)
  list(GET parts 1 minor)
  list(GET parts 2 third)
  list(GET parts 3 fourth)
  math(EXPR VANTEL_VERSION_MS "(${major} << 16) | ${minor}" OUTPUT_FORMAT HEXADECIMAL)
  math(EXPR VANTEL_VERSION_LS "(${third} << 16) | ${fourth}" OUTPUT_FORMAT HEXADECIMAL)
  set(VANTEL_VERSION_TEXT ${V_VERSION})
  set(out ${CMAKE_BINARY_DIR}/file-version/${target}.S)
  configure_file(${_VANTEL_FILE_VERSION_TEMPLATE} ${out} @ONLY)
  target_sources(${target} PRIVATE ${out})
endfunction()
