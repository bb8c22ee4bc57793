# Builds a one-line library with a warning in it through the project's own
# build flags with TAVRIX_WERROR on: the build must fail, on that warning.
#   cmake -DSOURCE_DIR=... -DC_COMPILER=... -DWORK_DIR=... -P warnings_are_errors.cmake
file(REMOVE_RECURSE ${WORK_DIR})
file(WRITE ${WORK_DIR}/source/warning.c "int tavrix_warning(void) {\n  int unused;\n  return 0;\n}\n")
file(WRITE ${WORK_DIR}/source/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)
project(warning LANGUAGES C)
set(TAVRIX_WERROR ON)
include(${SOURCE_DIR}/cmake/build_flags.cmake)
add_library(warning STATIC warning.c)
target_link_libraries(warning PRIVATE tavrix_build_flags)
")
execute_process(COMMAND ${CMAKE_COMMAND} -S ${WORK_DIR}/source -B ${WORK_DIR}/build -G Ninja
                        -DCMAKE_C_COMPILER=${C_COMPILER} OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/build RESULT_VARIABLE rc OUTPUT_VARIABLE out
                ERROR_VARIABLE out)
if(rc EQUAL 0 OR NOT out MATCHES "error: unused variable")
  message(FATAL_ERROR "a warning did not fail the build (exit ${rc}):\n${out}")
endif()
message(STATUS "the warning failed the build, as it should")
file(REMOVE_RECURSE ${WORK_DIR})
