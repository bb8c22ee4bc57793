# The settings device_package hands to the other ABI's sub-build, and the
# map of the NDK's root out of the debug information. No NDK is needed: a
# device build with our toolchain file is configured with the NDK's own
# settings given as cache entries (an NDK folder that is only a folder,
# ANDROID_PLATFORM, ANDROID_USE_LEGACY_TOOLCHAIN_FILE=OFF), and the sub-build's cache must hold each of them as given,
# with the other ABI's toolchain file; both builds' compile commands must
# map the NDK's root. A real NDK's toolchain file, which reads them, was not
# run here.
#   cmake -DSOURCE_DIR=... -DTOOLCHAIN=... -DOTHER_TOOLCHAIN=... -DOTHER_ABI=... -DWORK_DIR=... -P sub_build.cmake
include(${CMAKE_CURRENT_LIST_DIR}/run.cmake)
file(REMOVE_RECURSE ${WORK_DIR})
set(ndk ${WORK_DIR}/an-ndk-folder)
file(MAKE_DIRECTORY ${ndk})
set(settings ANDROID_NDK=${ndk} ANDROID_PLATFORM=android-25 ANDROID_USE_LEGACY_TOOLCHAIN_FILE=OFF)
set(args)
foreach(s IN LISTS settings)
  list(APPEND args "-D${s}")
endforeach()
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVRIX_TESTS=OFF
    -DCMAKE_EXPORT_COMPILE_COMMANDS=ON
    -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} ${args})
# Only the sub-build's configuration, which writes its cache.
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build --target ${OTHER_ABI}/CMakeCache.txt)
file(READ ${WORK_DIR}/build/${OTHER_ABI}/CMakeCache.txt cache)
set(problems "")
foreach(s IN LISTS settings ITEMS CMAKE_TOOLCHAIN_FILE=${OTHER_TOOLCHAIN})
  string(REGEX MATCH "^[^=]*" name "${s}")
  string(LENGTH "${name}=" skip)
  string(SUBSTRING "${s}" ${skip} -1 value)
  string(REGEX MATCH "\n${name}:[A-Z]+=[^\n]*" line "\n${cache}")
  string(REGEX REPLACE "^\n${name}:[A-Z]+=" "" got "${line}")
  if(NOT got STREQUAL value)
    string(APPEND problems "\n  ${name}: '${got}' in the sub-build's cache, expected '${value}'")
  else()
    message(STATUS "sub-build: ${name}=${got}")
  endif()
endforeach()
get_filename_component(real_ndk ${ndk} REALPATH)
foreach(build ${WORK_DIR}/build ${WORK_DIR}/build/${OTHER_ABI})
  file(READ ${build}/compile_commands.json commands)
  if(NOT commands MATCHES "-ffile-prefix-map=${real_ndk}=/ndk")
    string(APPEND problems "\n  ${build}/compile_commands.json: no -ffile-prefix-map=${real_ndk}=/ndk")
  endif()
endforeach()
if(problems)
  message(FATAL_ERROR "The ${OTHER_ABI} sub-build is not configured as this build:${problems}")
endif()
message(STATUS "both builds map ${real_ndk} to /ndk")
file(REMOVE_RECURSE ${WORK_DIR})
