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
# The archive holds both builds of the names: lib/ reads the default ones,
# lib-PREFIX/ those of the other prefix (persist.vendor.camera beside the
# default). This build and the other ABI's sub-build give the folder of this
# build's prefix; two more sub-builds, one per ABI, give the other folder.
function(tavrix_lib_folder prefix out)
  if(prefix STREQUAL tavrix_default_property_prefix)
    set(${out} lib PARENT_SCOPE)
  else()
    set(${out} lib-${prefix} PARENT_SCOPE)
  endif()
endfunction()
tavrix_lib_folder(${TAVRIX_PROPERTY_PREFIX} own_folder)
tavrix_lib_folder(${tavrix_other_property_prefix} second_folder)
if(own_folder STREQUAL "lib")
  set(package_second_folder ${second_folder})
else()
  set(package_second_folder ${own_folder})
endif()
set(package_dir_${own_folder}_${TAVRIX_ABI} ${PROJECT_BINARY_DIR})
set(package_dir_${own_folder}_${other_abi} ${other_dir})
# Every Android setting this build was configured with but the ABI, as it
# was given (the NDK, ANDROID_PLATFORM, ANDROID_USE_LEGACY_TOOLCHAIN_FILE,
# ...), so that the other builds are made the same way; and the same Ninja.
set(android_settings)
get_cmake_property(cache_names CACHE_VARIABLES)
foreach(name ${cache_names})
  if(name MATCHES "^(CMAKE_)?ANDROID_" AND NOT name MATCHES "^(ANDROID_ABI|CMAKE_ANDROID_ARCH_ABI)$"
     OR name STREQUAL "CMAKE_MAKE_PROGRAM")
    string(REPLACE ";" "$<SEMICOLON>" value "$CACHE{${name}}")
    list(APPEND android_settings "-D${name}=${value}")
  endif()
endforeach()
# tavrix_sub_build(TARGET DIR ABI PREFIX): the library of ABI with PREFIX in DIR, built by TARGET.
function(tavrix_sub_build target dir abi prefix)
  if(ANDROID)
    set(settings -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE} -DANDROID_ABI=${abi})
  elseif(abi STREQUAL TAVRIX_ABI)
    set(settings -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE})
  else()
    set(settings -DCMAKE_TOOLCHAIN_FILE=${other_toolchain})
  endif()
  add_custom_command(OUTPUT ${dir}/CMakeCache.txt
                     COMMAND ${CMAKE_COMMAND} -S ${PROJECT_SOURCE_DIR} -B ${dir} -G ${CMAKE_GENERATOR}
                             -DCMAKE_BUILD_TYPE=${CMAKE_BUILD_TYPE} -DTAVRIX_TESTS=OFF -DTAVRIX_WERROR=${TAVRIX_WERROR}
                             -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DTAVRIX_PROPERTY_PREFIX=${prefix}
                             ${settings} ${android_settings}
                     COMMENT "Configuring the ${abi} library for ${prefix}.* in ${dir}" VERBATIM)
  add_custom_target(${target}
                    COMMAND ${CMAKE_COMMAND} --build ${dir} --target sensor_debug
                    DEPENDS ${dir}/CMakeCache.txt
                    BYPRODUCTS ${dir}/libtavrix_sensor_debug.so ${dir}/unstripped/libtavrix_sensor_debug.so
                    COMMENT "Building the ${abi} library for ${prefix}.*" VERBATIM)
endfunction()
tavrix_sub_build(other_abi_library ${other_dir} ${other_abi} ${TAVRIX_PROPERTY_PREFIX})
set(second_targets)
foreach(abi armeabi-v7a arm64-v8a)
  set(package_dir_${second_folder}_${abi} ${PROJECT_BINARY_DIR}/${second_folder}/${abi})
  tavrix_sub_build(second_names_${abi} ${package_dir_${second_folder}_${abi}} ${abi} ${tavrix_other_property_prefix})
  list(APPEND second_targets second_names_${abi})
endforeach()
# What make_device_package.cmake and the archive's tests take: each folder's build of each ABI.
set(package_dirs)
foreach(abi armeabi-v7a arm64-v8a)
  list(APPEND package_dirs -DDIR_${abi}=${package_dir_lib_${abi}}
       -DSECOND_DIR_${abi}=${package_dir_${package_second_folder}_${abi}})
endforeach()
list(APPEND package_dirs -DSECOND=${package_second_folder})
# GNU tar, for the options that fix owner, modes and times.
tavrix_find_tool(TAVRIX_TAR tar tar gtar)
tavrix_find_tool(TAVRIX_GZIP gzip gzip)
add_custom_target(device_package
                  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DNAME=${device_package_name}
                          -DVERSION=${PROJECT_VERSION} -DOUTPUT_DIR=${PROJECT_BINARY_DIR}
                          -DTAR=${TAVRIX_TAR} -DGZIP=${TAVRIX_GZIP}
                          ${package_dirs} -P ${CMAKE_CURRENT_LIST_DIR}/make_device_package.cmake
                  DEPENDS sensor_debug other_abi_library ${second_targets} VERBATIM)
