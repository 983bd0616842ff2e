# SPDX-License-Identifier: MIT
# The version of the project() call, given to C and C++ callers as macros in
# q5util_version.h (included by q5util.h) and, for the DLL, as its version
# resource.
set(Q5_COPYRIGHT "Copyright (c) the q5util authors")
set(Q5_LICENSE "MIT License")
configure_file(${CMAKE_CURRENT_LIST_DIR}/q5util_version.h.in
  ${PROJECT_BINARY_DIR}/include/q5util_version.h @ONLY)
if(WIN32)
  configure_file(${CMAKE_CURRENT_LIST_DIR}/q5util.rc.in ${PROJECT_BINARY_DIR}/q5util.rc @ONLY)
endif()

# The release date of this version, from its entry in CHANGELOG.md
# ("## [1.0.0] - 2026-12-25"); empty while the version has no entry.
file(STRINGS ${PROJECT_SOURCE_DIR}/CHANGELOG.md q5_release
  REGEX "^## \\[${PROJECT_VERSION}\\] - [0-9]+-[0-9]+-[0-9]+$")
string(REGEX MATCH "[0-9]+-[0-9]+-[0-9]+$" Q5_RELEASE_DATE "${q5_release}")
