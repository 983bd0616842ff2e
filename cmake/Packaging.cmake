# SPDX-License-Identifier: MIT
# CPack: Debian packages per component on Linux (cpack -G DEB), one ZIP of
# everything for Windows (cpack -G ZIP). scripts/package.sh builds and checks
# both.
set(CPACK_PACKAGE_NAME q5util)
set(CPACK_PACKAGE_VENDOR "the q5util authors")
set(CPACK_PACKAGE_CONTACT "${Q5UTIL_PACKAGE_CONTACT}")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_STRIP_FILES ON)
# Times in the packages: see CPackProjectConfig.cmake.in.
set(Q5_RELEASE_EPOCH "")
if(Q5_RELEASE_DATE)
  execute_process(COMMAND date -u -d "${Q5_RELEASE_DATE} 00:00:00 UTC" +%s
    OUTPUT_VARIABLE Q5_RELEASE_EPOCH OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET)
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/CPackProjectConfig.cmake.in
  ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake @ONLY)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/CPackProjectConfig.cmake)
if(WIN32)
  set(CPACK_GENERATOR ZIP)
else()
  set(CPACK_GENERATOR DEB)
endif()

set(CPACK_COMPONENTS_ALL Runtime Development)
if(TARGET q5util_tool)
  list(APPEND CPACK_COMPONENTS_ALL Tools)
endif()
set(CPACK_COMPONENT_DEVELOPMENT_DEPENDS Runtime)

# Debian: libq5utilN, libq5util-dev, q5util-tools. Library dependencies come
# from dpkg-shlibdeps; the ones between the packages are exact versions.
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The tool's own library is found in the build tree; its dependency is the
# exact version below.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY "=")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://example.org/q5util")
set(q5_exact "(= ${PROJECT_VERSION})")
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${Q5_PACKAGE_RUNTIME})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
# ldconfig runs through dpkg's trigger.
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/debian/runtime/triggers CONTENT "activate-noawait ldconfig\n")
file(CHMOD ${PROJECT_BINARY_DIR}/debian/runtime/triggers PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_CONTROL_EXTRA ${PROJECT_BINARY_DIR}/debian/runtime/triggers)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${Q5_PACKAGE_DEVELOPMENT})
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${Q5_PACKAGE_RUNTIME} ${q5_exact}")
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME ${Q5_PACKAGE_TOOLS})
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "${Q5_PACKAGE_RUNTIME} ${q5_exact}")
# The packages share the project's description as their synopsis.
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "One shared library behind a flat C interface: containers of byte blocks,
log files shared by threads and processes, channel coding (Hamming 8/4,
CRC-16, pseudo-random sequences), command-line and directory helpers.
.
This package holds the shared library.")
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "One shared library behind a flat C interface: containers of byte blocks,
log files shared by threads and processes, channel coding, command-line and
directory helpers.
.
This package holds the C header q5util.h, the C++20 layer q5util.hpp, the
static library, the CMake package and the pkg-config files.")
set(CPACK_COMPONENT_TOOLS_DESCRIPTION "The q5util command puts the services of the q5util library at a shell
script's disposal: CRC-16, Hamming coding, randomizing, bit strings,
pseudo-random sequences, log lines and directories.")

# Windows: one ZIP with the DLL, its import library, the tool, the headers and
# the package files.
set(CPACK_ARCHIVE_COMPONENT_INSTALL OFF)
include(CPack)
