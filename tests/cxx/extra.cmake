# Tests of the C++ layer over a family that is not implemented yet stay out of
# the build until it is (FILE:EXPORT it needs).
foreach(entry fifo_test.cpp:FifoCreate log_test.cpp:DbgLogCreate sequence_test.cpp:Byte2BitString
        sys_test.cpp:CreateDir sys_test.cpp:GetCmdLineOpt
        log_sequence_test.cpp:PseudoRandomLogSequence log_sequence_test.cpp:LogCreate)
  string(REPLACE ":" ";" entry ${entry})
  list(GET entry 0 file)
  list(GET entry 1 needs)
  if(NOT needs IN_LIST Q5_EXPORTS)
    set_source_files_properties(${CMAKE_CURRENT_SOURCE_DIR}/cxx/${file} PROPERTIES HEADER_FILE_ONLY ON)
  endif()
endforeach()
