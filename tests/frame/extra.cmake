# SPDX-License-Identifier: MIT
# A program that fails assertions through the shared library: the child
# process of the assertion tests.
add_executable(q5_assert_child ${CMAKE_CURRENT_LIST_DIR}/assert_child.c)
target_link_libraries(q5_assert_child PRIVATE q5util)
target_link_options(q5_assert_child PRIVATE ${Q5_TEST_LINK_OPTIONS})
q5_warnings(q5_assert_child)
if(WIN32)
  add_custom_command(TARGET q5_assert_child POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:q5util> $<TARGET_FILE_DIR:q5_assert_child>)
endif()
if(NOT WIN32)
  q5_child_launcher(q5_assert_child q5_assert_child_path)
  target_compile_definitions(q5_frame_tests PRIVATE Q5_ASSERT_CHILD="${q5_assert_child_path}")
  if(CMAKE_CROSSCOMPILING AND CMAKE_CROSSCOMPILING_EMULATOR)
    target_compile_definitions(q5_frame_tests PRIVATE Q5_CHILD_EMULATED)
  endif()
  add_dependencies(q5_frame_tests q5_assert_child)
endif()
if(WIN32)
  # Runs on the build machine and starts the child under Wine itself.
  add_test(NAME assert_box
    COMMAND sh ${CMAKE_CURRENT_LIST_DIR}/assert_box_wine.sh
      ${PROJECT_SOURCE_DIR}/scripts/wine-run.sh $<TARGET_FILE:q5_assert_child>)
  set_tests_properties(assert_box PROPERTIES LABELS frame)
endif()
