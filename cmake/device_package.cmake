# The prebuilt archive for integrators, with the library for both ABIs:
#   cmake --build --preset device       (or --target device_package in either device build)
# This build gives its own ABI; the other comes from a sub-build of the same
# source in ${PROJECT_BINARY_DIR}/<other ABI>, with our toolchain file for it,
# or under the NDK the NDK's with ANDROID_ABI set to it and the same
# ANDROID_* settings. The sub-build is configured once and built at every
# device_package, so that a source edit reaches both files.
set(device_package_name tavrix_sensor_debug-${PROJECT_VERSION}-android)
set(device_package_file ${PROJECT_BINARY_DIR}/${device_package_name}.tar.gz)
if(TAVRIX_ABI STREQUAL "armeabi-v7a")
  set(other_abi arm64-v8a)
  set(other_toolchain ${PROJECT_SOURCE_DIR}/toolchains/android-arm64.cmake)
else()
  set(other_abi armeabi-v7a)
  set(other_toolchain ${PROJECT_SOURCE_DIR}/toolchains/android-armv7.cmake)
endif()
set(other_dir ${PROJECT_BINARY_DIR}/${other_abi})
# Each ABI's build folder, for the archive and its tests.
set(abi_dir_${TAVRIX_ABI} ${PROJECT_BINARY_DIR})
set(abi_dir_${other_abi} ${other_dir})
if(ANDROID)
  set(other_settings -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE} -DANDROID_ABI=${other_abi})
else()
  set(other_settings -DCMAKE_TOOLCHAIN_FILE=${other_toolchain})
endif()
# Every Android setting this build was configured with but the ABI, as it
# was given (the NDK, ANDROID_PLATFORM, ANDROID_USE_LEGACY_TOOLCHAIN_FILE,
# ...), so that the other ABI is built the same way; and the same Ninja.
get_cmake_property(cache_names CACHE_VARIABLES)
foreach(name ${cache_names})
  if(name MATCHES "^(CMAKE_)?ANDROID_" AND NOT name MATCHES "^(ANDROID_ABI|CMAKE_ANDROID_ARCH_ABI)$"
     OR name STREQUAL "CMAKE_MAKE_PROGRAM")
    string(REPLACE ";" "$<SEMICOLON>" value "$CACHE{${name}}")
    list(APPEND other_settings "-D${name}=${value}")
  endif()
endforeach()
add_custom_command(OUTPUT ${other_dir}/CMakeCache.txt
                   COMMAND ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR} -B ${other_dir} -G ${CMAKE_GENERATOR}
                           -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE} -DTAVRIX_TESTS=OFF -DTAVRIX_WERROR=${TAVRIX_WERROR}
                           -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
                           ${other_settings}
                   COMMENT "Configuring the ${other_abi} library in ${other_dir}" VERBATIM)
add_custom_target(other_abi_library
                  COMMAND ${CMAKE_COMMAND} --build ${other_dir} --target sensor_debug
                  DEPENDS ${other_dir}/CMakeCache.txt
                  BYPRODUCTS ${other_dir}/libtavrix_sensor_debug.so ${other_dir}/unstripped/libtavrix_sensor_debug.so
                  COMMENT "Building the ${other_abi} library" VERBATIM)
# GNU tar, for the options that fix owner, modes and times.
tavrix_find_tool(TAVRIX_TAR tar tar gtar)
tavrix_find_tool(TAVRIX_GZIP gzip gzip)
add_custom_target(device_package
                  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DNAME=${device_package_name}
                          -DVERSION=${PROJECT_VERSION} -DOUTPUT_DIR=${PROJECT_BINARY_DIR}
                          -DTAR=${TAVRIX_TAR} -DGZIP=${TAVRIX_GZIP}
                          -DDIR_armeabi-v7a=${abi_dir_armeabi-v7a} -DDIR_arm64-v8a=${abi_dir_arm64-v8a}
                          -P ${CMAKE_CURRENT_LIST_DIR}/make_device_package.cmake
                  DEPENDS sensor_debug other_abi_library VERBATIM)
