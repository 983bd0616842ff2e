# SPDX-License-Identifier: MIT
# Programs that the tests start as child processes. In a cross build whose
# programs run under an emulator (qemu-user), a child cannot be started by
# its own path: the kernel does not know its format. q5_child_launcher gives
# a path that starts it anyway: the program itself, or a generated script
# that runs it under the emulator with the same arguments.
# Q5_CHILD_EMULATED tells a test program whose children run so.

# The command (a list) that a child program's path follows to be started,
# with the emulator found; empty when children start by their own path.
function(q5_child_emulator out_var)
  if(NOT CMAKE_CROSSCOMPILING OR NOT CMAKE_CROSSCOMPILING_EMULATOR OR WIN32)
    set(${out_var} "" PARENT_SCOPE)
    return()
  endif()
  list(GET CMAKE_CROSSCOMPILING_EMULATOR 0 emulator)
  find_program(q5_emulator_path ${emulator} REQUIRED)
  list(SUBLIST CMAKE_CROSSCOMPILING_EMULATOR 1 -1 emulator_args)
  set(${out_var} ${q5_emulator_path} ${emulator_args} PARENT_SCOPE)
endfunction()

function(q5_child_launcher target out_var)
  q5_child_emulator(emulator)
  if(NOT emulator)
    set(${out_var} $<TARGET_FILE:${target}> PARENT_SCOPE)
    return()
  endif()
  list(POP_FRONT emulator command)
  foreach(arg IN LISTS emulator)
    string(APPEND command " '${arg}'")
  endforeach()
  set(script ${CMAKE_BINARY_DIR}/launchers/${target})
  file(GENERATE OUTPUT ${script}
    CONTENT "#!/bin/sh\nexec ${command} '$<TARGET_FILE:${target}>' \"$@\"\n"
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)
  set(${out_var} ${script} PARENT_SCOPE)
endfunction()
