# SPDX-License-Identifier: MIT
# Warnings on the project's own code; errors only with Q5UTIL_WERROR (the
# project's presets and CI), never for a user's compiler.
function(q5_warnings target)
  target_compile_options(${target} PRIVATE
    $<$<COMPILE_LANGUAGE:CXX>:-Wall -Wextra -Wpedantic -Wshadow -Wconversion -Wno-sign-conversion>
    $<$<COMPILE_LANGUAGE:C>:-Wall -Wextra -Wpedantic>
    $<$<AND:$<BOOL:${Q5UTIL_WERROR}>,$<COMPILE_LANGUAGE:C,CXX>>:-Werror>)
endfunction()
