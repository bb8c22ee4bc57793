# Builds the device library again from a copy of the sources in another
# folder and checks that both the shipped and the unstripped files come out
# byte for byte the same as those in BUILD_DIR.
#   cmake -DSOURCE_DIR=... -DBUILD_DIR=... -DTOOLCHAIN=... -DWORK_DIR=... -P reproducible.cmake
file(REMOVE_RECURSE ${WORK_DIR})
foreach(item CMakeLists.txt cmake include src stand-ins harness test tools toolchains)
  file(COPY ${SOURCE_DIR}/${item} DESTINATION ${WORK_DIR}/source)
endforeach()
execute_process(COMMAND ${CMAKE_COMMAND} -S ${WORK_DIR}/source -B ${WORK_DIR}/build -G Ninja
                        -DCMAKE_BUILD_TYPE=Release -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DTAVRIX_TESTS=OFF
                COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/build COMMAND_ERROR_IS_FATAL ANY OUTPUT_QUIET)
foreach(file libtavrix_sensor_debug.so unstripped/libtavrix_sensor_debug.so)
  file(SHA256 ${BUILD_DIR}/${file} first)
  file(SHA256 ${WORK_DIR}/build/${file} second)
  if(NOT first STREQUAL second)
    message(FATAL_ERROR "${file} differs between ${BUILD_DIR} and ${WORK_DIR}/build")
  endif()
  message(STATUS "${file}: identical, sha256 ${first}")
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
