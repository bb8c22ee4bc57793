# The settings device_package hands to the other ABI's sub-build, and the
# map of the NDK's root out of the debug information. No NDK is needed: a
# device build with our toolchain file is configured with the NDK's own
# settings given as cache entries (ANDROID_NDK, ANDROID_PLATFORM,
# ANDROID_USE_LEGACY_TOOLCHAIN_FILE=OFF, and this build's ANDROID_ABI) and a
# Ninja that is not on PATH, and the sub-build's cache must hold each of
# them as given, with the other ABI's toolchain file, and not this ABI.
# The NDK is a stand-in laid out as one: android-ndk-r0, whose clang is the
# host's clang 14 called as <NDK>/toolchains/llvm/prebuilt/linux-x86_64/bin/clang
# with -no-canonical-prefixes, as the NDK's flags call it, so that clang
# names its headers by the path it was called by, and looks for ld.lld
# beside that path (the NDK ships one there: so does the stand-in, LLVM 14's,
# since the unversioned ld.lld on PATH comes from a package the build does not
# install); and android-ndk, a symlink
# to it, as ANDROID_NDK_HOME often is. Named either way, the build must map
# each name it was given (the named path and the real one where they
# differ, in both builds' compile commands), the unstripped file must name
# neither, and the stripped files must be the same bytes. A real NDK's
# toolchain file, which reads these settings, was not run here.
#   cmake -DSOURCE_DIR=... -DTOOLCHAIN=... -DABI=... -DOTHER_TOOLCHAIN=... -DOTHER_ABI=... -DWORK_DIR=...
#         -P sub_build.cmake
include(${CMAKE_CURRENT_LIST_DIR}/run.cmake)
file(REMOVE_RECURSE ${WORK_DIR})
set(real_ndk ${WORK_DIR}/android-ndk-r0)
set(linked_ndk ${WORK_DIR}/android-ndk)
set(prebuilt toolchains/llvm/prebuilt/linux-x86_64)
find_program(clang clang-14 NO_CACHE REQUIRED)
get_filename_component(clang ${clang} REALPATH)
execute_process(COMMAND ${clang} -print-resource-dir OUTPUT_VARIABLE resources OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
get_filename_component(version ${resources} NAME)
file(MAKE_DIRECTORY ${real_ndk}/${prebuilt}/bin ${real_ndk}/${prebuilt}/lib/clang)
find_program(lld ld.lld-14 NO_CACHE REQUIRED)
get_filename_component(lld ${lld} REALPATH)
file(CREATE_LINK ${clang} ${real_ndk}/${prebuilt}/bin/clang SYMBOLIC)
file(CREATE_LINK ${lld} ${real_ndk}/${prebuilt}/bin/ld.lld SYMBOLIC)
file(CREATE_LINK clang ${real_ndk}/${prebuilt}/bin/clang++ SYMBOLIC)
file(CREATE_LINK ${resources} ${real_ndk}/${prebuilt}/lib/clang/${version} SYMBOLIC)
file(CREATE_LINK android-ndk-r0 ${linked_ndk} SYMBOLIC)
find_program(ninja ninja NO_CACHE REQUIRED)
file(MAKE_DIRECTORY ${WORK_DIR}/bin)
file(CREATE_LINK ${ninja} ${WORK_DIR}/bin/ninja SYMBOLIC)
set(problems "")

# build(NAME NDK): this ABI's library built with the NDK named NDK, whose clang
# it calls through that name; the NDK maps its compile command holds are left
# in `maps`.
function(build name ndk)
  file(WRITE ${WORK_DIR}/${name}.cmake "include(${TOOLCHAIN})\n"
       "set(CMAKE_C_COMPILER ${ndk}/${prebuilt}/bin/clang)\nset(CMAKE_CXX_COMPILER ${ndk}/${prebuilt}/bin/clang++)\n"
       "string(APPEND CMAKE_C_FLAGS_INIT \" -no-canonical-prefixes\")\n"
       "string(APPEND CMAKE_CXX_FLAGS_INIT \" -no-canonical-prefixes\")\n")
  run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/${name} -G Ninja -DCMAKE_BUILD_TYPE=Release -DTAVRIX_TESTS=OFF
      -DCMAKE_EXPORT_COMPILE_COMMANDS=ON -DCMAKE_TOOLCHAIN_FILE=${WORK_DIR}/${name}.cmake -DANDROID_NDK=${ndk}
      -DANDROID_PLATFORM=android-25 -DANDROID_USE_LEGACY_TOOLCHAIN_FILE=OFF -DANDROID_ABI=${ABI}
      -DCMAKE_MAKE_PROGRAM=${WORK_DIR}/bin/ninja)
  run(${CMAKE_COMMAND} --build ${WORK_DIR}/${name} --target sensor_debug)
  file(STRINGS ${WORK_DIR}/${name}/unstripped/libtavrix_sensor_debug.so named REGEX "android-ndk")
  if(named)
    set(problems "${problems}\n  ${name}: the unstripped file names the NDK: ${named}" PARENT_SCOPE)
  endif()
  maps(${WORK_DIR}/${name})
  set(maps "${maps}" PARENT_SCOPE)
endfunction()

# maps(BUILD): the distinct NDK maps of BUILD's compile commands, sorted, in `maps`.
function(maps build)
  file(READ ${build}/compile_commands.json commands)
  string(REGEX MATCHALL "-ffile-prefix-map=[^ \"]*=/ndk/?" found "${commands}")
  list(REMOVE_DUPLICATES found)
  list(SORT found)
  set(maps "${found}" PARENT_SCOPE)
endfunction()

# expect_maps(WHAT ROOT...): `maps` must map each ROOT, and nothing else, to /ndk/.
function(expect_maps what)
  set(expected ${ARGN})
  list(TRANSFORM expected PREPEND "-ffile-prefix-map=")
  list(TRANSFORM expected APPEND "/=/ndk/")
  list(SORT expected)
  if(NOT maps STREQUAL expected)
    set(problems "${problems}\n  ${what}: maps ${maps}, expected ${expected}" PARENT_SCOPE)
  else()
    message(STATUS "${what}: ${maps}")
  endif()
endfunction()

build(real ${real_ndk})
expect_maps("named by its real path" ${real_ndk})
build(linked ${linked_ndk})
expect_maps("named through a symlink" ${linked_ndk} ${real_ndk})
file(SHA256 ${WORK_DIR}/real/libtavrix_sensor_debug.so real_sum)
file(SHA256 ${WORK_DIR}/linked/libtavrix_sensor_debug.so linked_sum)
if(NOT real_sum STREQUAL linked_sum)
  string(APPEND problems "\n  the stripped files differ: ${real_sum} by the real path, ${linked_sum} through the symlink")
endif()

# The sub-build of the build named through the symlink: its configuration only, which writes its cache.
run(${CMAKE_COMMAND} --build ${WORK_DIR}/linked --target ${OTHER_ABI}/CMakeCache.txt)
file(READ ${WORK_DIR}/linked/${OTHER_ABI}/CMakeCache.txt cache)
foreach(s ANDROID_NDK=${linked_ndk} ANDROID_PLATFORM=android-25 ANDROID_USE_LEGACY_TOOLCHAIN_FILE=OFF
          CMAKE_TOOLCHAIN_FILE=${OTHER_TOOLCHAIN} CMAKE_MAKE_PROGRAM=${WORK_DIR}/bin/ninja)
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
# Our toolchain file reads no ANDROID_ABI; the NDK's would build this ABI again.
if(cache MATCHES "\nANDROID_ABI:[A-Z]+=${ABI}\n")
  string(APPEND problems "\n  ANDROID_ABI: ${ABI}, this build's own, in the sub-build's cache")
endif()
maps(${WORK_DIR}/linked/${OTHER_ABI})
expect_maps("the ${OTHER_ABI} sub-build" ${linked_ndk} ${real_ndk})
if(problems)
  message(FATAL_ERROR "The NDK's settings and maps:${problems}")
endif()
message(STATUS "the stripped files are the same bytes, named either way: ${real_sum}")
file(REMOVE_RECURSE ${WORK_DIR})
