# SPDX-License-Identifier: MIT
# What every Debian package carries in share/doc/PACKAGE: a changelog
# (changelog.gz) made from the entry of this version in CHANGELOG.md, and the
# licence as a machine-readable copyright file. Sets Q5_DEBIAN_CHANGELOG and
# Q5_DEBIAN_COPYRIGHT.
if(NOT Q5_RELEASE_DATE)
  message(FATAL_ERROR "CHANGELOG.md has no entry \"## [${PROJECT_VERSION}] - YYYY-MM-DD\"")
endif()
execute_process(COMMAND date -u -R -d "${Q5_RELEASE_DATE} 00:00:00 UTC"
  OUTPUT_VARIABLE q5_release_stamp OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
file(CONFIGURE OUTPUT ${PROJECT_BINARY_DIR}/debian/changelog CONTENT
"q5util (${PROJECT_VERSION}) unstable; urgency=medium

  * Release ${PROJECT_VERSION}; CHANGELOG.md in the sources lists the changes.

 -- ${Q5UTIL_PACKAGE_CONTACT}  ${q5_release_stamp}
")
set(Q5_DEBIAN_CHANGELOG ${PROJECT_BINARY_DIR}/debian/changelog.gz)
add_custom_command(OUTPUT ${Q5_DEBIAN_CHANGELOG}
  COMMAND gzip -9n -c ${PROJECT_BINARY_DIR}/debian/changelog > ${Q5_DEBIAN_CHANGELOG}
  DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog VERBATIM)
add_custom_target(q5util_debian_changelog ALL DEPENDS ${Q5_DEBIAN_CHANGELOG})

string(SUBSTRING "${Q5_RELEASE_DATE}" 0 4 q5_release_year)
file(READ ${PROJECT_SOURCE_DIR}/LICENSE q5_license)
string(REGEX REPLACE "^MIT License\n\nCopyright[^\n]*\n\n" "" q5_license "${q5_license}")
string(REGEX REPLACE "\n\n" "\n.\n" q5_license "${q5_license}")
string(REGEX REPLACE "\n$" "" q5_license "${q5_license}")
string(REGEX REPLACE "\n" "\n " q5_license "${q5_license}")
set(Q5_DEBIAN_COPYRIGHT ${PROJECT_BINARY_DIR}/debian/copyright)
file(CONFIGURE OUTPUT ${Q5_DEBIAN_COPYRIGHT} CONTENT
"Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: q5util
Upstream-Contact: ${Q5UTIL_PACKAGE_CONTACT}

Files: *
Copyright: ${q5_release_year} the q5util authors
License: MIT
 ${q5_license}
" @ONLY)
