# The build for vendor names (TAVRIX_PROPERTY_PREFIX=persist.vendor.camera),
# made here in WORK_DIR from the source:
#   device  the device library with DEVICE_TOOLCHAIN: its strings hold the
#           vendor names and not the default ones, every loading rule holds,
#           and its archive holds each build of the names in its own folder
#   qemu    that library under test on ARM Linux with TOOLCHAIN (and
#           QEMU_PAGE_SIZE): level_test, whose NamesTest sets each build's names
#   host    the host library and tool: level_test and tool_test
#   cmake -DMODE=... -DSOURCE_DIR=... -DWORK_DIR=... [-DDEVICE_TOOLCHAIN=... -DABI=... -DPYTHON=...]
#         [-DTOOLCHAIN=... -DQEMU_PAGE_SIZE=...] -P vendor_names.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/run.cmake)
set(prefix persist.vendor.camera)
file(REMOVE_RECURSE ${WORK_DIR})

# Runs the named ctest tests of a build and makes sure that each ran and passed.
function(run_tests build_dir)
  list(JOIN ARGN "|" names)
  list(LENGTH ARGN count)
  run(${CMAKE_CTEST_COMMAND} --test-dir ${build_dir} -R "^(${names})$" --output-on-failure)
  if(NOT output MATCHES "100% tests passed, 0 tests failed out of ${count}\n")
    message(FATAL_ERROR "expected ${count} tests (${ARGN}) to pass:\n${output}")
  endif()
  message(STATUS "${ARGN} passed with the names ${prefix}.*")
endfunction()

if(MODE STREQUAL "host")
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR} -G Ninja -DTAVRIX_PROPERTY_PREFIX=${prefix})
  run(${CMAKE_COMMAND} --build ${WORK_DIR} --target level_test sensor-debug-level)
  run_tests(${WORK_DIR} level_test tool_test)
  return()
endif()

run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/device -G Ninja -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_TOOLCHAIN_FILE=${DEVICE_TOOLCHAIN} -DTAVRIX_TESTS=OFF -DTAVRIX_PROPERTY_PREFIX=${prefix})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/device --target sensor_debug)
set(library ${WORK_DIR}/device/libtavrix_sensor_debug.so)
if(MODE STREQUAL "device")
  file(STRINGS ${library} names REGEX "\\.debug$")
  foreach(name ${prefix}.global.debug ${prefix}.sensor.debug)
    if(NOT name IN_LIST names)
      message(FATAL_ERROR "${library} does not hold ${name}; its names: ${names}")
    endif()
  endforeach()
  foreach(name persist.camera.global.debug persist.camera.sensor.debug)
    if(name IN_LIST names)
      message(FATAL_ERROR "${library} holds ${name}")
    endif()
  endforeach()
  message(STATUS "${library} holds ${names}")
  run(${PYTHON} ${SOURCE_DIR}/tools/elf_rules.py device ${library})
  if(NOT output MATCHES "\\(${ABI}\\): all rules hold")
    message(FATAL_ERROR "${output}")
  endif()
  message(STATUS "${output}")
  # Its archive: lib/ from the default names' sub-builds, lib-PREFIX/ from
  # this build and its other ABI's, each checked as the default build's is.
  run(${CMAKE_COMMAND} --build ${WORK_DIR}/device --target device_package)
  if(ABI STREQUAL "armeabi-v7a")
    set(other_abi arm64-v8a)
  else()
    set(other_abi armeabi-v7a)
  endif()
  file(GLOB archive ${WORK_DIR}/device/tavrix_sensor_debug-*-android.tar.gz)
  string(REGEX REPLACE ".*tavrix_sensor_debug-(.*)-android.tar.gz$" "\\1" version "${archive}")
  run(${CMAKE_COMMAND} -DARCHIVE=${archive} -DDIR_armeabi-v7a=${WORK_DIR}/device/lib/armeabi-v7a
      -DDIR_arm64-v8a=${WORK_DIR}/device/lib/arm64-v8a -DSECOND=lib-${prefix} -DSECOND_DIR_${ABI}=${WORK_DIR}/device
      -DSECOND_DIR_${other_abi}=${WORK_DIR}/device/${other_abi} -DSOURCE_DIR=${SOURCE_DIR} -DVERSION=${version}
      -DWORK_DIR=${WORK_DIR}/package_test -P ${CMAKE_CURRENT_LIST_DIR}/package_test.cmake)
  message(STATUS "its archive: lib/ for the default names, lib-${prefix}/ for its own")
  return()
endif()

run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/test -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
    -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DTAVRIX_DEVICE_LIBRARY=${library} -DTAVRIX_PROPERTY_PREFIX=${prefix}
    -DTAVRIX_QEMU_PAGE_SIZE=${QEMU_PAGE_SIZE})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/test --target level_test)
run_tests(${WORK_DIR}/test level_test)
