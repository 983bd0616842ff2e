# SPDX-License-Identifier: MIT
# Builds that come out the same byte for byte wherever the sources and the
# build tree lie and whenever they are built:
# - the source and build directories are written as "." into debug
#   information and __FILE__ (the build ID of a stripped file is a hash over
#   its debug information too, so this matters for Release packages as well);
# - programs run from the build tree find the library through $ORIGIN, so
#   no build path sits in their dynamic string table when install removes
#   the run path;
# - no link time in the PE header of the DLL and the programs.
# The file times inside the packages are set by cmake/PackageTimes.cmake.
option(Q5UTIL_REPRODUCIBLE "Map the build paths out of debug information and __FILE__" ON)

set(CMAKE_BUILD_RPATH_USE_ORIGIN ON)
if(Q5UTIL_REPRODUCIBLE AND CMAKE_C_COMPILER_ID MATCHES "GNU|Clang")
  # The build directory's map comes last: g++ takes the last match and clang
  # the longest prefix, so a build tree inside the sources maps as itself.
  add_compile_options(
    "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_SOURCE_DIR}=.>"
    "$<$<COMPILE_LANGUAGE:C,CXX>:-ffile-prefix-map=${PROJECT_BINARY_DIR}=.>")
endif()
if(WIN32 AND CMAKE_C_COMPILER_ID STREQUAL "GNU")
  add_link_options(-Wl,--no-insert-timestamp)
endif()
