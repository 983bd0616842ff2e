# SPDX-License-Identifier: MIT
# The library targets. The sources are compiled once (position-independent)
# and linked into the shared library, the static one, or both:
#   q5util         shared by default, static with BUILD_SHARED_LIBS=OFF
#   q5util_static  with Q5UTIL_BUILD_STATIC beside a shared q5util
#   q5util_cxx     INTERFACE: q5util plus C++20, for users of q5util.hpp
# Each has the name under which find_package users see it (q5util::q5util,
# q5util::q5util_static, q5util::cxx) as an ALIAS, so add_subdirectory and
# FetchContent users write the same lines.

if(DEFINED BUILD_SHARED_LIBS AND NOT BUILD_SHARED_LIBS)
  set(Q5_LIBRARY_KIND STATIC)
else()
  set(Q5_LIBRARY_KIND SHARED)
endif()

add_library(q5util_objects OBJECT ${Q5_SOURCES})
target_include_directories(q5util_objects PRIVATE
  ${PROJECT_SOURCE_DIR}/include ${PROJECT_BINARY_DIR}/include ${PROJECT_SOURCE_DIR}/src)
target_compile_definitions(q5util_objects PRIVATE Q5UTIL_BUILDING)
set_target_properties(q5util_objects PROPERTIES
  POSITION_INDEPENDENT_CODE ON
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)
q5_warnings(q5util_objects)

if(NOT WIN32)
  find_package(Threads REQUIRED)
endif()

function(q5_add_library target kind)
  add_library(${target} ${kind} $<TARGET_OBJECTS:q5util_objects>)
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  set_target_properties(${target} PROPERTIES OUTPUT_NAME q5util LINKER_LANGUAGE CXX)
  if(kind STREQUAL "SHARED")
    set_target_properties(${target} PROPERTIES
      VERSION ${PROJECT_VERSION}
      SOVERSION ${PROJECT_VERSION_MAJOR})
    if(WIN32)
      target_sources(${target} PRIVATE ${PROJECT_BINARY_DIR}/q5util.rc)
    endif()
    q5_link_exports(${target})
  else()
    # Callers of a static library must not import from a DLL; what the
    # library needs itself comes with it.
    target_compile_definitions(${target} INTERFACE Q5UTIL_STATIC)
    if(WIN32)
      target_link_libraries(${target} PRIVATE ${Q5_SYSTEM_LIBS})
    else()
      target_link_libraries(${target} PRIVATE Threads::Threads ${Q5_SYSTEM_LIBS})
    endif()
  endif()
endfunction()

q5_add_library(q5util ${Q5_LIBRARY_KIND})
add_library(q5util::q5util ALIAS q5util)
if(Q5UTIL_BUILD_STATIC AND Q5_LIBRARY_KIND STREQUAL "SHARED")
  q5_add_library(q5util_static STATIC)
  add_library(q5util::q5util_static ALIAS q5util_static)
endif()

add_library(q5util_cxx INTERFACE)
target_link_libraries(q5util_cxx INTERFACE q5util)
target_compile_features(q5util_cxx INTERFACE cxx_std_20)
set_target_properties(q5util_cxx PROPERTIES EXPORT_NAME cxx)
add_library(q5util::cxx ALIAS q5util_cxx)
