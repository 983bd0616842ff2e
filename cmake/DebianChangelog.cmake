# A Debian changelog (changelog.gz) for the packages, made from the entry of
# this version in CHANGELOG.md. Sets Q5_DEBIAN_CHANGELOG.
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
