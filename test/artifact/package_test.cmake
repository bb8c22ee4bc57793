# Unpacks the device archive and checks its contents: exactly the expected
# files, the sums in SHA256SUMS, the libraries of the two device builds, the
# version and module names in its texts, fixed owners and modes, no time in
# the gzip header, no staging folder left behind, and the same bytes when
# made again under another umask.
# Each folder of libraries holds the build of the names it says: lib/ the
# default names, SECOND (lib-PREFIX) PREFIX's.
#   cmake -DARCHIVE=... -DDIR_armeabi-v7a=... -DDIR_arm64-v8a=... -DSECOND=... -DSECOND_DIR_armeabi-v7a=...
#         -DSECOND_DIR_arm64-v8a=... -DSOURCE_DIR=... -DVERSION=... -DWORK_DIR=... -P package_test.cmake
# With -DAS_OTHER_USER=ON and the same variables it checks instead that the
# archive made again as another user has the same bytes; that needs root,
# and is reported skipped ("-- not run: REASON") where it cannot run.
# With -DREBUILD=ON -DTOOLCHAIN=... it checks instead that device_package
# packs the new libraries after a source edit, in a scratch copy of the tree.
cmake_minimum_required(VERSION 3.25)
set(abis armeabi-v7a arm64-v8a)
set(libs libtavrix_sensor_debug.so unstripped/libtavrix_sensor_debug.so)

# packed_sums(ARCHIVE OUT): the sha256 of each library in ARCHIVE, in the order of abis and libs.
function(packed_sums archive out)
  file(REMOVE_RECURSE ${WORK_DIR}/sums)
  file(ARCHIVE_EXTRACT INPUT ${archive} DESTINATION ${WORK_DIR}/sums)
  file(GLOB root ${WORK_DIR}/sums/*)
  set(sums)
  foreach(abi ${abis})
    foreach(lib ${libs})
      file(SHA256 ${root}/lib/${abi}/${lib} sum)
      list(APPEND sums ${sum})
    endforeach()
  endforeach()
  set(${out} ${sums} PARENT_SCOPE)
endfunction()

# make_again(DIR [PREFIX...]): the archive made again into DIR under umask
# 077, run through PREFIX (a command that runs it as another user); fails
# where its bytes are not those of ARCHIVE.
function(make_again dir)
  file(MAKE_DIRECTORY ${dir})
  get_filename_component(name ${ARCHIVE} NAME)
  string(REGEX REPLACE "\\.tar\\.gz$" "" name ${name})
  execute_process(COMMAND ${ARGN} sh -c "umask 077 && \"$0\" \"$@\"" ${CMAKE_COMMAND} -DSOURCE_DIR=${SOURCE_DIR}
                          -DDIR_armeabi-v7a=${DIR_armeabi-v7a} -DDIR_arm64-v8a=${DIR_arm64-v8a} -DNAME=${name}
                          -DSECOND=${SECOND} -DSECOND_DIR_armeabi-v7a=${SECOND_DIR_armeabi-v7a}
                          -DSECOND_DIR_arm64-v8a=${SECOND_DIR_arm64-v8a}
                          -DVERSION=${VERSION} -DOUTPUT_DIR=${dir} -P ${SOURCE_DIR}/cmake/make_device_package.cmake
                  OUTPUT_QUIET COMMAND_ERROR_IS_FATAL ANY)
  file(SHA256 ${ARCHIVE} first)
  file(SHA256 ${dir}/${name}.tar.gz second)
  if(NOT first STREQUAL second)
    string(REPLACE ";" " " how "umask 077 ${ARGN}")
    message(FATAL_ERROR "the archive made under ${how} differs from ${ARCHIVE}")
  endif()
endfunction()

if(AS_OTHER_USER)
  execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT uid STREQUAL "0")
    message(STATUS "not run: making the archive again as another user needs root (this is user ${uid}): "
                   "run scripts/test as root to run it")
    return()
  endif()
  find_program(SETPRIV setpriv)
  if(NOT SETPRIV)
    message(FATAL_ERROR "setpriv not found: install the Debian package util-linux")
  endif()
  file(REMOVE_RECURSE ${WORK_DIR})
  file(MAKE_DIRECTORY ${WORK_DIR}/again)
  set(other ${SETPRIV} --reuid=65534 --regid=65534 --clear-groups)
  file(CHMOD ${WORK_DIR}/again DIRECTORY_PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE
       GROUP_WRITE WORLD_READ WORLD_WRITE WORLD_EXECUTE)
  execute_process(COMMAND ${other} sh -c "test -r \"$0\" && test -r \"$1\" && test -w \"$2\""
                          ${DIR_arm64-v8a}/libtavrix_sensor_debug.so ${SOURCE_DIR}/packaging/README.md ${WORK_DIR}/again
                  RESULT_VARIABLE reach)
  if(NOT reach EQUAL 0)
    message(STATUS "not run: user 65534 cannot read ${DIR_arm64-v8a} and ${SOURCE_DIR} or write ${WORK_DIR}: "
                   "put the clone where every user can read it to run this")
    file(REMOVE_RECURSE ${WORK_DIR})
    return()
  endif()
  make_again(${WORK_DIR}/again ${other})
  # The check proves nothing unless the other user made it.
  file(GLOB made ${WORK_DIR}/again/*.tar.gz)
  execute_process(COMMAND stat -c %u ${made} OUTPUT_VARIABLE owner OUTPUT_STRIP_TRAILING_WHITESPACE
                  COMMAND_ERROR_IS_FATAL ANY)
  if(NOT owner STREQUAL "65534")
    message(FATAL_ERROR "the archive made again is owned by user ${owner}, not by user 65534")
  endif()
  message(STATUS "made again as user 65534 under umask 077: the same bytes as ${ARCHIVE}")
  file(REMOVE_RECURSE ${WORK_DIR})
  return()
endif()

if(REBUILD)
  include(${CMAKE_CURRENT_LIST_DIR}/run.cmake)
  file(REMOVE_RECURSE ${WORK_DIR})
  copy_source(${SOURCE_DIR} ${WORK_DIR}/source)
  set(build ${WORK_DIR}/build)
  run(${CMAKE_COMMAND} -S ${WORK_DIR}/source -B ${build} -G Ninja -DCMAKE_BUILD_TYPE=Release
      -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DTAVRIX_TESTS=OFF)
  run(${CMAKE_COMMAND} --build ${build} --target device_package)
  file(GLOB archive ${build}/*.tar.gz)
  packed_sums(${archive} before)
  # A line more at the top moves every line of the debug information.
  file(READ ${WORK_DIR}/source/src/tavrix_sensor_debug.cpp text)
  file(WRITE ${WORK_DIR}/source/src/tavrix_sensor_debug.cpp "// edited\n${text}")
  run(${CMAKE_COMMAND} --build ${build} --target device_package)
  packed_sums(${archive} after)
  file(GLOB other ${build}/*/CMakeCache.txt)
  get_filename_component(other ${other} DIRECTORY)
  get_filename_component(other_abi ${other} NAME)
  set(DIR_${other_abi} ${other})
  list(REMOVE_ITEM abis ${other_abi})
  set(DIR_${abis} ${build})
  set(abis armeabi-v7a arm64-v8a)
  set(i 0)
  foreach(abi ${abis})
    foreach(lib ${libs})
      list(GET before ${i} old)
      list(GET after ${i} new)
      file(SHA256 ${DIR_${abi}}/${lib} built)
      if(NOT new STREQUAL built OR new STREQUAL old)
        message(FATAL_ERROR "after a source edit, device_package packs lib/${abi}/${lib} "
                            "${new} (before ${old}), but the build holds ${built}")
      endif()
      math(EXPR i "${i} + 1")
    endforeach()
  endforeach()
  message(STATUS "after a source edit, device_package packs the rebuilt libraries of both ABIs")
  file(REMOVE_RECURSE ${WORK_DIR})
  return()
endif()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(ARCHIVE_EXTRACT INPUT ${ARCHIVE} DESTINATION ${WORK_DIR})
get_filename_component(name ${ARCHIVE} NAME)
string(REGEX REPLACE "\\.tar\\.gz$" "" name ${name})
set(root ${WORK_DIR}/${name})

set(expected Android.bp android/Android.mk android/platform.mk android/ndk-build.mk README.md SHA256SUMS
             include/tavrix_sensor_debug.h sepolicy/property_contexts sepolicy/tavrix_sensor_debug.te)
if(NOT SECOND MATCHES "^lib-.")
  message(FATAL_ERROR "SECOND is '${SECOND}', not a folder lib-PREFIX")
endif()
foreach(folder lib ${SECOND})
  foreach(abi ${abis})
    foreach(lib ${libs})
      list(APPEND expected ${folder}/${abi}/${lib})
    endforeach()
  endforeach()
endforeach()
file(GLOB_RECURSE found RELATIVE ${root} ${root}/*)
list(SORT found)
list(SORT expected)
if(NOT found STREQUAL expected)
  message(FATAL_ERROR "The archive holds\n  ${found}\nexpected\n  ${expected}")
endif()

file(STRINGS ${root}/SHA256SUMS lines)
list(LENGTH lines count)
list(LENGTH expected files)
math(EXPR others "${files} - 1")
if(NOT count EQUAL others)
  message(FATAL_ERROR "SHA256SUMS has ${count} lines, expected one for each of the ${others} other files")
endif()
foreach(line ${lines})
  string(REGEX MATCH "^([0-9a-f]+)  (.+)$" ok "${line}")
  file(SHA256 ${root}/${CMAKE_MATCH_2} sum)
  if(NOT ok OR NOT sum STREQUAL CMAKE_MATCH_1)
    message(FATAL_ERROR "SHA256SUMS: '${line}' does not match the file")
  endif()
endforeach()

string(REGEX REPLACE "^lib-" "" second_prefix ${SECOND})
set(prefix_lib persist.camera)
set(prefix_${SECOND} ${second_prefix})
set(dir_lib DIR_)
set(machine_armeabi-v7a 2800)
set(machine_arm64-v8a b700)
set(dir_${SECOND} SECOND_DIR_)
foreach(folder lib ${SECOND})
  foreach(abi ${abis})
    set(dir ${${dir_${folder}}${abi}})
    foreach(lib ${libs})
      file(SHA256 ${root}/${folder}/${abi}/${lib} packed)
      file(SHA256 ${dir}/${lib} built)
      if(NOT packed STREQUAL built)
        message(FATAL_ERROR "${folder}/${abi}/${lib} is not the built ${dir}/${lib}")
      endif()
    endforeach()
    file(SIZE ${root}/${folder}/${abi}/libtavrix_sensor_debug.so stripped)
    file(SIZE ${root}/${folder}/${abi}/unstripped/libtavrix_sensor_debug.so unstripped)
    if(NOT stripped LESS unstripped)
      message(FATAL_ERROR "the shipped ${folder}/${abi} library (${stripped} bytes) is not the stripped one "
                          "(${unstripped} bytes)")
    endif()
    # The machine of the folder's ABI (ELF's e_machine, little-endian at byte 18): EM_ARM or EM_AARCH64.
    foreach(lib ${libs})
      file(READ ${root}/${folder}/${abi}/${lib} machine OFFSET 18 LIMIT 2 HEX)
      if(NOT machine STREQUAL machine_${abi})
        message(FATAL_ERROR "${folder}/${abi}/${lib} is built for e_machine 0x${machine} (little-endian), "
                            "expected 0x${machine_${abi}}")
      endif()
    endforeach()
    # The names the folder says, and not the other folder's.
    file(STRINGS ${root}/${folder}/${abi}/libtavrix_sensor_debug.so names REGEX "\\.debug$")
    list(SORT names)
    set(want ${prefix_${folder}}.global.debug ${prefix_${folder}}.sensor.debug)
    if(NOT names STREQUAL want)
      message(FATAL_ERROR "${folder}/${abi}/libtavrix_sensor_debug.so reads ${names}, expected ${want}")
    endif()
  endforeach()
endforeach()

file(READ ${root}/README.md readme)
if(NOT readme MATCHES "libtavrix_sensor_debug ${VERSION}," OR readme MATCHES "@")
  message(FATAL_ERROR "README.md does not name version ${VERSION}, or holds an unreplaced @...@:\n${readme}")
endif()
# The README names the file ndk-build takes as the ndk-build module file does.
file(READ ${root}/android/ndk-build.mk ndk_module)
string(REGEX MATCH "LOCAL_SRC_FILES := ([^\n]*)" ndk_file "${ndk_module}")
string(REPLACE "$(TAVRIX_LIB)" "lib" CMAKE_MATCH_1 "${CMAKE_MATCH_1}")
string(FIND "${readme}" "`${CMAKE_MATCH_1}`" at)
if(NOT ndk_file OR at EQUAL -1)
  message(FATAL_ERROR "README.md does not name `${CMAKE_MATCH_1}`, the file android/ndk-build.mk takes:\n${readme}")
endif()
# Every module names a file of each ABI, and only files the archive holds,
# with the folder variable at its default (lib) and at SECOND.
foreach(module Android.bp android/platform.mk android/ndk-build.mk Android.bp:${SECOND} android/ndk-build.mk:${SECOND})
  string(REPLACE ":" ";" module ${module})
  list(GET module 0 file)
  list(APPEND module lib)
  list(GET module 1 folder)
  set(module ${file})
  file(READ ${root}/${module} text)
  if(NOT text MATCHES "libtavrix_sensor_debug")
    message(FATAL_ERROR "${module} does not define the module libtavrix_sensor_debug")
  endif()
  string(REPLACE "tavrix_lib + \"" "\"${folder}" text "${text}")
  string(REPLACE "$(TAVRIX_LIB)" "${folder}" text "${text}")
  foreach(abi ${abis})
    string(REPLACE "$(TARGET_ARCH_ABI)" "${abi}" abi_text "${text}")
    string(REGEX MATCHALL "${folder}/${abi}/[A-Za-z0-9_/.]*\\.so" paths "${abi_text}")
    if(NOT paths)
      message(FATAL_ERROR "${module} names no ${abi} library file")
    endif()
    foreach(path ${paths})
      if(NOT EXISTS ${root}/${path})
        message(FATAL_ERROR "${module} names ${path}, which the archive does not hold")
      endif()
    endforeach()
  endforeach()
endforeach()

# The gzip header's time field (bytes 4 to 7) must be zero: a time there
# changes the bytes at every packing.
file(READ ${ARCHIVE} header LIMIT 8 HEX)
string(SUBSTRING "${header}" 8 8 mtime)
if(NOT mtime STREQUAL "00000000")
  message(FATAL_ERROR "the gzip header holds a time (bytes 4 to 7: ${mtime}); pack with gzip -n")
endif()
get_filename_component(output_dir ${ARCHIVE} DIRECTORY)
if(EXISTS ${output_dir}/package)
  message(FATAL_ERROR "${output_dir}/package is left after packing: its Android.bp and Android.mk would define "
                      "the module again in a tree copied with its build folder")
endif()

find_program(GNU_TAR NAMES tar gtar REQUIRED)
execute_process(COMMAND ${GNU_TAR} tvzf ${ARCHIVE} --numeric-owner OUTPUT_VARIABLE listing COMMAND_ERROR_IS_FATAL ANY)
string(REGEX REPLACE "\n$" "" listing "${listing}")
string(REPLACE "\n" ";" listing "${listing}")
foreach(line ${listing})
  if(NOT line MATCHES "^-rw(-|x)r-(-|x)r-(-|x) 0/0 +[0-9]+ 2026-01-01 00:00 ")
    message(FATAL_ERROR "archive member not owned by 0/0 with modes 644 or 755 and the fixed time: ${line}")
  endif()
endforeach()
# Made again under umask 077: the bytes must not change.
make_again(${WORK_DIR}/again)
message(STATUS "${name}.tar.gz: ${count} files, sums, libraries, texts, owners and modes check out")
file(REMOVE_RECURSE ${WORK_DIR})
