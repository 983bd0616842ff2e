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
