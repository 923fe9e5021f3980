# Resources of a program or library, as the Windows build kept them in the
# module's resource section: each is an ELF note (owner "Vantel", type 2) that
# platform/resource reads from the loaded module. The bytes are placed by the
# assembler's .incbin, so a file of any size costs no generated source.
#
#   vantel_add_resource(<target> <TYPE> <ID> <FILE> [LANGUAGE n])
#     TYPE: a type name (letters, digits, '_') or a number (RT_RCDATA is 10);
#     ID: a number or a name. FILE may be the output of a custom command of
#     the same folder. LANGUAGE defaults to 0 (neutral).
#
#   vantel_add_string_table(<target> <LANGUAGE> <FILE>)
#     FILE is UTF-8 text, one "id<TAB>text" line per string (id 0 to 65535;
#     \n, \t and \\ in the text stand for a line feed, a tab and a backslash);
#     the program sees its strings as RT_STRING blocks of that language.
#     Malformed lines and repeated ids are refused here, at configure time.
enable_language(ASM)

set(_VANTEL_RESOURCE_TEMPLATE ${CMAKE_CURRENT_LIST_DIR}/VantelResourceNote.S.in)

function(_vantel_resource_note target kind type name file language)
  get_filename_component(path ${file} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  if(path MATCHES "[\"\\\\]")
    message(FATAL_ERROR "vantel resource of ${target}: the path ${path} holds a quote or a backslash")
  endif()
  if(NOT language MATCHES "^[0-9]+$" OR language GREATER 65535)
    message(FATAL_ERROR "vantel resource of ${target}: language \"${language}\" is not a number from 0 to 65535")
  endif()
  set(VANTEL_RESOURCE_TARGET ${target})
  set(VANTEL_RESOURCE_KIND ${kind})
  set(VANTEL_RESOURCE_TYPE ${type})
  set(VANTEL_RESOURCE_NAME ${name})
  set(VANTEL_RESOURCE_FILE ${path})
  set(VANTEL_RESOURCE_LANGUAGE ${language})
  string(MD5 digest "${path}")
  string(SUBSTRING ${digest} 0 8 digest)
  string(MAKE_C_IDENTIFIER "${kind}_${type}_${name}_${language}_${digest}" stem)
  set(out ${CMAKE_BINARY_DIR}/resources/${target}/${stem}.S)
  configure_file(${_VANTEL_RESOURCE_TEMPLATE} ${out} @ONLY)
  # The assembler reads the file itself: rebuild the note when it changes.
  set_source_files_properties(${out} TARGET_DIRECTORY ${target} PROPERTIES OBJECT_DEPENDS ${path})
  target_sources(${target} PRIVATE ${out})
endfunction()

function(_vantel_resource_id out value what target)
  if(value MATCHES "^[0-9]+$")
    if(value GREATER 65535)
      message(FATAL_ERROR "vantel_add_resource(${target}): ${what} ${value} is above 65535")
    endif()
    math(EXPR value "${value}")
    set(${out} "#${value}" PARENT_SCOPE)
  elseif(value MATCHES "^[A-Za-z_][A-Za-z0-9_]*$")
    set(${out} "${value}" PARENT_SCOPE)
  else()
    message(FATAL_ERROR "vantel_add_resource(${target}): ${what} \"${value}\" is neither a number nor a name")
  endif()
endfunction()

function(vantel_add_resource target type id file)
  cmake_parse_arguments(R "" "LANGUAGE" "" ${ARGN})
  if(NOT DEFINED R_LANGUAGE)
    set(R_LANGUAGE 0)
  endif()
  _vantel_resource_id(type_text ${type} type ${target})
  _vantel_resource_id(name_text ${id} id ${target})
  _vantel_resource_note(${target} 0 "${type_text}" "${name_text}" ${file} ${R_LANGUAGE})
endfunction()

function(vantel_add_string_table target language file)
  get_filename_component(path ${file} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  # Checked here so that a bad line fails the configure instead of a lookup.
  # Semicolons and brackets would split or join list items: the check does
  # not need them.
  file(READ ${path} content)
  string(REGEX REPLACE "[][;]" "." content "${content}")
  string(REPLACE "\r" "" content "${content}")
  string(REPLACE "\n" ";" lines "${content}")
  set(seen "")
  foreach(line IN LISTS lines)
    if(line STREQUAL "")
      continue()
    endif()
    if(NOT line MATCHES "^([0-9]+)\t")
      message(FATAL_ERROR "${path}: \"${line}\" is not an id, a tab and a text")
    endif()
    math(EXPR id "${CMAKE_MATCH_1}")
    if(id GREATER 65535)
      message(FATAL_ERROR "${path}: string id ${id} is above 65535")
    endif()
    if(id IN_LIST seen)
      message(FATAL_ERROR "${path}: string id ${id} appears twice")
    endif()
    list(APPEND seen ${id})
  endforeach()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${path})
  _vantel_resource_note(${target} 1 "#6" "" ${path} ${language})
endfunction()
