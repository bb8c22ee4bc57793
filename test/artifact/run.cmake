# run(COMMAND...): runs a command from a test script; on failure, stops the
# script with the command and everything it printed. Its output is left in
# `output`.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(NOT rc EQUAL 0)
    string(REPLACE ";" " " command "${ARGN}")
    message(FATAL_ERROR "${command}\n${out}")
  endif()
  set(output "${out}" PARENT_SCOPE)
endfunction()

# copy_source(FROM TO): what a build of the libraries reads of the source
# tree at FROM (its CMake files, sources, stand-ins, toolchains and the
# archive's files), copied to TO, so that a test can build it elsewhere.
function(copy_source from to)
  foreach(item CMakeLists.txt cmake include src stand-ins harness test tools toolchains packaging sepolicy)
    file(COPY ${from}/${item} DESTINATION ${to})
  endforeach()
endfunction()
