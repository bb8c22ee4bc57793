# Compares a built library's exported interface with its committed baseline,
# or, with -DUPDATE=ON, writes the baseline anew.
#   cmake -DABIDW=... -DABIDIFF=... -DLIBRARY=... -DBASELINE=... -DSOURCE_DIR=... [-DUPDATE=ON] -P abi_check.cmake
# One fresh dump per baseline, so that checks against different baselines
# may run at once.
get_filename_component(work ${BASELINE} NAME)
string(SHA1 id "${BASELINE}")
set(fresh ${CMAKE_CURRENT_BINARY_DIR}/${work}.${id}.fresh)
execute_process(COMMAND ${ABIDW} --no-corpus-path --no-comp-dir-path --no-show-locs --out-file ${fresh} ${LIBRARY}
                COMMAND_ERROR_IS_FATAL ANY)
if(UPDATE) # Source paths relative, so that the baseline is the same from any checkout.
  file(READ ${fresh} dump)
  string(REPLACE "path='${SOURCE_DIR}/" "path='" dump "${dump}")
  file(WRITE ${BASELINE} "${dump}")
  file(REMOVE ${fresh})
  message(STATUS "Wrote ${BASELINE}")
  return()
endif()
execute_process(COMMAND ${ABIDIFF} ${BASELINE} ${fresh} RESULT_VARIABLE rc OUTPUT_VARIABLE diff ERROR_VARIABLE diff)
file(REMOVE ${fresh})
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "The exported interface of ${LIBRARY} differs from ${BASELINE} (abidiff exit ${rc}):\n${diff}\n"
                      "If the change is meant, update the baseline: see docs/testing.md.")
endif()
message(STATUS "${LIBRARY}: interface matches ${BASELINE}")
