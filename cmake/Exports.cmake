# SPDX-License-Identifier: MIT
# The export table: src/exports.txt holds every export with its fixed ordinal.
# From it come the Windows .def file (names with their ordinals) and the Linux
# version script (exactly these names in their version nodes, everything else
# local).

function(q5_generate_export_files)
  file(STRINGS ${PROJECT_SOURCE_DIR}/src/exports.txt lines REGEX "^[0-9]")
  set(def "LIBRARY q5util.dll\nEXPORTS\n")
  # Each name in its symbol version node: the line's fourth field, by default
  # the major version's node. The first node holds the rest local; each later
  # one inherits the one before.
  set(base_node Q5UTIL_${PROJECT_VERSION_MAJOR})
  set(nodes ${base_node})
  foreach(line IN LISTS lines)
    string(REGEX MATCH "^([0-9]+) ([A-Za-z0-9_]+) ([a-z]+)( (Q5UTIL_[0-9.]+))?$" _ "${line}")
    set(ordinal ${CMAKE_MATCH_1})
    set(name ${CMAKE_MATCH_2})
    set(kind ${CMAKE_MATCH_3})
    set(node ${base_node})
    if(CMAKE_MATCH_5)
      set(node ${CMAKE_MATCH_5})
    endif()
    if(kind STREQUAL "data")
      string(APPEND def "  ${name} @${ordinal} DATA\n")
    else()
      string(APPEND def "  ${name} @${ordinal}\n")
    endif()
    if(NOT node IN_LIST nodes)
      list(APPEND nodes ${node})
    endif()
    string(APPEND names_${node} "    ${name};\n")
  endforeach()
  set(map "")
  set(previous "")
  foreach(node IN LISTS nodes)
    string(APPEND map "${node} {\n  global:\n${names_${node}}")
    if(previous STREQUAL "")
      string(APPEND map "  local:\n    *;\n};\n")
    else()
      string(APPEND map "} ${previous};\n")
    endif()
    set(previous ${node})
  endforeach()
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/q5util.def CONTENT "${def}")
  file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/q5util.map CONTENT "${map}")
endfunction()

function(q5_link_exports target)
  if(WIN32)
    # q5util.dll, import library libq5util.dll.a; the runtime linked in
    # statically so the DLL needs only system DLLs.
    target_sources(${target} PRIVATE ${PROJECT_BINARY_DIR}/q5util.def)
    set_target_properties(${target} PROPERTIES PREFIX "" IMPORT_PREFIX "lib")
    target_link_options(${target} PRIVATE -static -static-libgcc -static-libstdc++)
    target_link_libraries(${target} PRIVATE ${Q5_SYSTEM_LIBS})
  else()
    target_link_options(${target} PRIVATE
      -Wl,--version-script=${PROJECT_BINARY_DIR}/q5util.map -Wl,--no-undefined)
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS ${PROJECT_BINARY_DIR}/q5util.map)
    find_package(Threads REQUIRED)
    target_link_libraries(${target} PRIVATE Threads::Threads ${Q5_SYSTEM_LIBS})
  endif()
endfunction()
