# Builds the device library through the Android NDK's own CMake toolchain
# file, with the stand-in NDK that make-fake-ndk lays out, once with the
# NDK's legacy toolchain file and once without, and checks that each gives
# the library our own toolchain file gives.
#   cmake -DSOURCE_DIR=... -DREFERENCE_DIR=... -DMAKE_FAKE_NDK=... -DPYTHON=... -DWORK_DIR=... -P ndk_build.cmake
include(${CMAKE_CURRENT_LIST_DIR}/run.cmake)

if(NOT EXISTS ${MAKE_FAKE_NDK})
  message(FATAL_ERROR "The stand-in NDK's ${MAKE_FAKE_NDK} is missing: this test needs it beside the project")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
run(${MAKE_FAKE_NDK} ${WORK_DIR}/ndk)
foreach(legacy ON OFF)
  set(build ${WORK_DIR}/legacy-${legacy})
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${build} -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVRIX_TESTS=OFF
      -DCMAKE_TOOLCHAIN_FILE=${WORK_DIR}/ndk/build/cmake/android.toolchain.cmake -DANDROID_ABI=armeabi-v7a
      -DANDROID_PLATFORM=android-25 -DANDROID_USE_LEGACY_TOOLCHAIN_FILE=${legacy})
  run(${CMAKE_COMMAND} --build ${build})
  run(${PYTHON} ${SOURCE_DIR}/tools/elf_rules.py device ${build}/libtavrix_sensor_debug.so)
  run(${PYTHON} ${SOURCE_DIR}/test/artifact/same_device_library.py ${REFERENCE_DIR} ${build})
  message(STATUS "NDK, legacy toolchain file ${legacy}:\n${output}")
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
