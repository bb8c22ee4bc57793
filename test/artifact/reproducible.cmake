# Builds the device library again from a copy of the sources in another
# folder and checks that both the shipped and the unstripped files come out
# byte for byte the same as those in BUILD_DIR.
#   cmake -DSOURCE_DIR=... -DBUILD_DIR=... -DTOOLCHAIN=... -DWORK_DIR=... -P reproducible.cmake
include(${CMAKE_CURRENT_LIST_DIR}/run.cmake)
file(REMOVE_RECURSE ${WORK_DIR})
copy_source(${SOURCE_DIR} ${WORK_DIR}/source)
run(${CMAKE_COMMAND} -S ${WORK_DIR}/source -B ${WORK_DIR}/build -G Ninja -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DTAVRIX_TESTS=OFF)
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build)
foreach(file libtavrix_sensor_debug.so unstripped/libtavrix_sensor_debug.so)
  file(SHA256 ${BUILD_DIR}/${file} first)
  file(SHA256 ${WORK_DIR}/build/${file} second)
  if(NOT first STREQUAL second)
    message(FATAL_ERROR "${file} differs between ${BUILD_DIR} and ${WORK_DIR}/build")
  endif()
  message(STATUS "${file}: identical, sha256 ${first}")
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
