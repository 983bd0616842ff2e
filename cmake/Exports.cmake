# SPDX-License-Identifier: MIT
# The export table: src/exports.txt holds every export with its fixed ordinal.
# From it come the Windows .def file (names with their ordinals) and the Linux
# version script (exactly these names, everything else local).

function(q5_generate_export_files)
  file(STRINGS ${PROJECT_SOURCE_DIR}/src/exports.txt lines REGEX "^[0-9]")
  set(def "LIBRARY q5util.dll\nEXPORTS\n")
  set(map "Q5UTIL_1 {\n  global:\n")
  foreach(line IN LISTS lines)
    string(REGEX MATCH "^([0-9]+) ([A-Za-z0-9_]+) ([a-z]+)$" _ "${line}")
    set(ordinal ${CMAKE_MATCH_1})
    set(name ${CMAKE_MATCH_2})
    set(kind ${CMAKE_MATCH_3})
    if(kind STREQUAL "data")
      string(APPEND def "  ${name} @${ordinal} DATA\n")
    else()
      string(APPEND def "  ${name} @${ordinal}\n")
    endif()
    string(APPEND map "    ${name};\n")
  endforeach()
  string(APPEND map "  local:\n    *;\n};\n")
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
