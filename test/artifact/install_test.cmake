# Installs the host build into a prefix, moves the tree elsewhere, runs the
# installed tool, loads the installed library by its path from Python
# (ctypes, no rpath, no LD_LIBRARY_PATH: it finds the property store beside
# it by $ORIGIN), and builds and runs a client against it twice: with
# find_package and with pkg-config, each of which must carry VERSION.
#   cmake -DBUILD_DIR=... -DCONSUMER_DIR=... -DWORK_DIR=... -DC_COMPILER=... -DVERSION=... -DTOOL=ON|OFF
#         -DPYTHON=... -DPKG_CONFIG=... -P install_test.cmake
include(${CMAKE_CURRENT_LIST_DIR}/run.cmake)

file(REMOVE_RECURSE ${WORK_DIR})
run(${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/installed)
file(RENAME ${WORK_DIR}/installed ${WORK_DIR}/moved)
set(prefix ${WORK_DIR}/moved)

if(TOOL)
  run(${prefix}/bin/sensor-debug-level persist.camera.global.debug=1 persist.camera.sensor.debug=2)
  if(NOT output STREQUAL "2\n")
    message(FATAL_ERROR "the installed tool printed '${output}', expected 2")
  endif()
endif()

file(GLOB_RECURSE library ${prefix}/libtavrix_sensor_debug.so)
file(WRITE ${WORK_DIR}/load.py [[
import ctypes
import sys
lib = ctypes.CDLL(sys.argv[1])
lib.property_set(b"persist.camera.global.debug", b"2")
lib.property_set(b"persist.camera.sensor.debug", b"1")
lib.module_sensor_setLoglevel()
level = ctypes.c_int32.in_dll(lib, "sensor_debug_level").value
print(f"level {level}")
sys.exit(level != 2)
]])
run(${CMAKE_COMMAND} -E env --unset=LD_LIBRARY_PATH --unset=LD_PRELOAD ${PYTHON} ${WORK_DIR}/load.py ${library})
message(STATUS "loaded by path (ctypes): ${output}")

# The client's own project, away from this source tree.
file(COPY ${CONSUMER_DIR}/ DESTINATION ${WORK_DIR}/client)
set(CONSUMER_DIR ${WORK_DIR}/client)
run(${CMAKE_COMMAND} -S ${CONSUMER_DIR} -B ${WORK_DIR}/consumer -G Ninja -DCMAKE_C_COMPILER=${C_COMPILER}
    -DCMAKE_PREFIX_PATH=${prefix} -DEXPECTED_VERSION=${VERSION})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/consumer)
run(${WORK_DIR}/consumer/consumer)
message(STATUS "find_package client: ${output}")
# A project that asks for an earlier major version must not be given this one.
file(WRITE ${WORK_DIR}/older/CMakeLists.txt "cmake_minimum_required(VERSION 3.25)\nproject(older NONE)\n"
           "find_package(tavrix_sensor_debug 0.9 CONFIG REQUIRED)\n")
execute_process(COMMAND ${CMAKE_COMMAND} -S ${WORK_DIR}/older -B ${WORK_DIR}/older/build -DCMAKE_PREFIX_PATH=${prefix}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc EQUAL 0 OR NOT out MATCHES "considered but not accepted")
  message(FATAL_ERROR "find_package(tavrix_sensor_debug 0.9) accepted version ${VERSION} (exit ${rc}):\n${out}")
endif()

file(GLOB_RECURSE pc_file ${prefix}/*/tavrix_sensor_debug.pc)
get_filename_component(pc_dir "${pc_file}" DIRECTORY)
set(ENV{PKG_CONFIG_PATH} ${pc_dir})
run(${PKG_CONFIG} --modversion tavrix_sensor_debug)
if(NOT output STREQUAL "${VERSION}\n")
  message(FATAL_ERROR "pkg-config gives version '${output}', expected ${VERSION}")
endif()
run(${PKG_CONFIG} --cflags --libs tavrix_sensor_debug)
separate_arguments(flags UNIX_COMMAND "${output}")
run(${PKG_CONFIG} --variable=libdir tavrix_sensor_debug)
string(STRIP "${output}" libdir)
run(${C_COMPILER} ${CONSUMER_DIR}/main.c ${flags} -Wl,-rpath,${libdir} -o ${WORK_DIR}/pkg_consumer)
run(${WORK_DIR}/pkg_consumer)
message(STATUS "pkg-config client: ${output}")
file(REMOVE_RECURSE ${WORK_DIR})
