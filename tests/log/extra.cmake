# SPDX-License-Identifier: MIT
# The child process of the multi-process log tests (Linux), linked to the
# shipped library; the tests find it through Q5_LOG_CHILD.
if(NOT WIN32)
  add_executable(q5_log_child ${CMAKE_CURRENT_SOURCE_DIR}/log/log_child.cpp)
  target_link_libraries(q5_log_child PRIVATE q5util)
  q5_warnings(q5_log_child)
  add_dependencies(q5_log_tests q5_log_child)
  q5_child_launcher(q5_log_child q5_log_child_path)
  target_compile_definitions(q5_log_tests PRIVATE Q5_LOG_CHILD="${q5_log_child_path}")
endif()

# The child process of the Windows lock-holder tests, linked to the DLL,
# built beside the test program, which finds it by its name.
if(WIN32)
  add_executable(q5_log_win_child ${CMAKE_CURRENT_SOURCE_DIR}/log/log_win_child.cpp)
  target_link_libraries(q5_log_win_child PRIVATE q5util)
  target_link_options(q5_log_win_child PRIVATE ${Q5_TEST_LINK_OPTIONS})
  q5_warnings(q5_log_win_child)
  if(Q5_LIBRARY_KIND STREQUAL "SHARED")
    # The DLL must sit beside the program for Wine to find it.
    add_custom_command(TARGET q5_log_win_child POST_BUILD
      COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:q5util> $<TARGET_FILE_DIR:q5_log_win_child>)
  endif()
  add_dependencies(q5_log_tests q5_log_win_child)
  target_compile_definitions(q5_log_tests PRIVATE Q5_LOG_WIN_CHILD="$<TARGET_FILE_NAME:q5_log_win_child>")
endif()

# The system calls of one writer's line, counted by strace: natively only
# (an emulator or a sanitizer's runtime makes calls of its own).
if(NOT WIN32 AND NOT CMAKE_CROSSCOMPILING AND NOT CMAKE_CXX_FLAGS MATCHES "-fsanitize")
  add_executable(q5_one_writer ${CMAKE_CURRENT_SOURCE_DIR}/log/one_writer.c)
  target_link_libraries(q5_one_writer PRIVATE q5util)
  set_target_properties(q5_one_writer PROPERTIES C_STANDARD 99 C_EXTENSIONS OFF)
  q5_warnings(q5_one_writer)
  add_test(NAME syscalls_per_line
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/log/syscalls_per_line.sh $<TARGET_FILE:q5_one_writer>)
  set_tests_properties(syscalls_per_line PROPERTIES SKIP_RETURN_CODE 77)
endif()
