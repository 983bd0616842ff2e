# SPDX-License-Identifier: MIT
# The frame: allocator, caller buffers, assertion report and the platform
# seam, whose two implementations hold one file per service.
file(GLOB q5_frame_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/frame/*.cpp)
list(APPEND Q5_SOURCES ${q5_frame_sources} src/frame/platform/faults.cpp
     src/frame/platform/append_alone.cpp)
if(WIN32)
  file(GLOB q5_platform_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/frame/platform/win32/*.cpp)
  # Event log (advapi32), message box and beep (user32).
  set(Q5_SYSTEM_LIBS advapi32 user32)
else()
  # The log files' lock, a verified lock file with a lock word, has a folder of
  # its own.
  file(GLOB q5_platform_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/frame/platform/posix/*.cpp
       ${PROJECT_SOURCE_DIR}/src/frame/platform/posix/path_lock/*.cpp)
  set(Q5_SYSTEM_LIBS)
endif()
list(APPEND Q5_SOURCES ${q5_platform_sources})
