# SPDX-License-Identifier: MIT
# Install rules in three components, which become the packages:
#   Runtime      the shared library (libq5utilN)
#   Development  headers, static library, linker name, CMake and pkg-config
#                files (libq5util-dev)
#   Tools        the command-line tool and its manual page (q5util-tools)
include(CMakePackageConfigHelpers)

set(Q5UTIL_PACKAGE_CONTACT "The q5util authors <q5util@example.org>" CACHE STRING
  "Maintainer named in the packages")

# Directories made by install have these permissions whatever the umask, so
# that the packages do not depend on it.
set(CMAKE_INSTALL_DEFAULT_DIRECTORY_PERMISSIONS
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(Q5_PACKAGE_RUNTIME libq5util${PROJECT_VERSION_MAJOR})
set(Q5_PACKAGE_DEVELOPMENT libq5util-dev)
set(Q5_PACKAGE_TOOLS q5util-tools)

set(q5_install_targets q5util q5util_cxx)
if(TARGET q5util_static)
  list(APPEND q5_install_targets q5util_static)
endif()
install(TARGETS ${q5_install_targets} EXPORT q5utilTargets
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime NAMELINK_COMPONENT Development
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
file(GLOB q5_public_headers ${PROJECT_SOURCE_DIR}/include/*.h ${PROJECT_SOURCE_DIR}/include/*.hpp)
install(FILES ${q5_public_headers} ${PROJECT_BINARY_DIR}/include/q5util_version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development)

# CMake package.
set(q5_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/q5util)
set(Q5_CONFIG_NEEDS_THREADS OFF)
if(NOT WIN32 AND (Q5_LIBRARY_KIND STREQUAL "STATIC" OR TARGET q5util_static))
  set(Q5_CONFIG_NEEDS_THREADS ON)  # named in the static library's link interface
endif()
install(EXPORT q5utilTargets NAMESPACE q5util:: DESTINATION ${q5_cmake_dir} COMPONENT Development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/q5utilConfig.cmake.in
  ${PROJECT_BINARY_DIR}/q5utilConfig.cmake INSTALL_DESTINATION ${q5_cmake_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/q5utilConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/q5utilConfig.cmake ${PROJECT_BINARY_DIR}/q5utilConfigVersion.cmake
  DESTINATION ${q5_cmake_dir} COMPONENT Development)

# pkg-config: the prefix is found from where the file lies (a moved tree
# still works), also below a libdir of several levels (lib/x86_64-linux-gnu).
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(Q5_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
  set(Q5_PC_LIBDIR "${CMAKE_INSTALL_LIBDIR}")
else()
  file(RELATIVE_PATH q5_pc_up "/root/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/root")
  string(REGEX REPLACE "/$" "" q5_pc_up "${q5_pc_up}")
  set(Q5_PC_PREFIX "\${pcfiledir}/${q5_pc_up}")
  set(Q5_PC_LIBDIR "\${prefix}/${CMAKE_INSTALL_LIBDIR}")
endif()
if(IS_ABSOLUTE "${CMAKE_INSTALL_INCLUDEDIR}")
  set(Q5_PC_INCLUDEDIR "${CMAKE_INSTALL_INCLUDEDIR}")
else()
  set(Q5_PC_INCLUDEDIR "\${prefix}/${CMAKE_INSTALL_INCLUDEDIR}")
endif()
# What a static link needs besides the library: the C++ runtime, threads and
# the system libraries.
set(Q5_PC_STATIC_LIBS "-lstdc++")
if(WIN32)
  string(APPEND Q5_PC_STATIC_LIBS " -ladvapi32 -luser32")
else()
  string(APPEND Q5_PC_STATIC_LIBS " -pthread")
endif()

function(q5_pkg_config file kind)
  if(kind STREQUAL "STATIC")
    set(Q5_PC_CFLAGS " -DQ5UTIL_STATIC")
  else()
    set(Q5_PC_CFLAGS "")
  endif()
  configure_file(${PROJECT_SOURCE_DIR}/cmake/q5util.pc.in ${PROJECT_BINARY_DIR}/${file} @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/${file} DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig
    COMPONENT Development)
endfunction()
set(Q5_PC_NAME "q5util")
set(Q5_PC_LIBS "-L\${libdir} -lq5util")
set(Q5_PC_LIBS_PRIVATE "${Q5_PC_STATIC_LIBS}")
q5_pkg_config(q5util.pc ${Q5_LIBRARY_KIND})
if(TARGET q5util_static)
  # Beside the shared library: names the archive itself, which -lq5util
  # would not choose.
  set(Q5_PC_NAME "q5util-static")
  set(Q5_PC_LIBS "-L\${libdir} -l:libq5util.a ${Q5_PC_STATIC_LIBS}")
  set(Q5_PC_LIBS_PRIVATE "")
  q5_pkg_config(q5util-static.pc STATIC)
endif()

# Licence and changelog.
if(Q5UTIL_PACKAGE_DOCS)
  # Debian: share/doc/PACKAGE/copyright and changelog.gz in every package.
  include(${PROJECT_SOURCE_DIR}/cmake/DebianDocs.cmake)
  set(q5_doc_components Development)
  if(Q5_LIBRARY_KIND STREQUAL "SHARED")
    list(APPEND q5_doc_components Runtime)
  endif()
  if(TARGET q5util_tool)
    list(APPEND q5_doc_components Tools)
  endif()
  foreach(component IN LISTS q5_doc_components)
    string(TOUPPER ${component} upper)
    set(package ${Q5_PACKAGE_${upper}})
    install(FILES ${Q5_DEBIAN_COPYRIGHT} ${Q5_DEBIAN_CHANGELOG}
      DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${package} COMPONENT ${component})
  endforeach()
else()
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/CHANGELOG.md
    DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT Development)
endif()

# The tool and its manual page.
if(TARGET q5util_tool)
  install(TARGETS q5util_tool RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Tools)
  if(NOT WIN32)
    # Installed compressed, as man-db reads it and Debian wants it.
    set(Q5_MANUAL_DATE "${Q5_RELEASE_DATE}")
    if(NOT Q5_MANUAL_DATE)
      set(Q5_MANUAL_DATE "unreleased")
    endif()
    configure_file(${PROJECT_SOURCE_DIR}/tools/q5util.1.in ${PROJECT_BINARY_DIR}/q5util.1 @ONLY)
    set(q5_manual ${PROJECT_BINARY_DIR}/q5util.1.gz)
    add_custom_command(OUTPUT ${q5_manual}
      COMMAND gzip -9n -c ${PROJECT_BINARY_DIR}/q5util.1 > ${q5_manual}
      DEPENDS ${PROJECT_BINARY_DIR}/q5util.1 VERBATIM)
    add_custom_target(q5util_manual ALL DEPENDS ${q5_manual})
    install(FILES ${q5_manual} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT Tools)
  endif()
endif()
