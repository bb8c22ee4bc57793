# Makes the prebuilt device archive from the built device libraries:
# NAME.tar.gz holding lib/armeabi-v7a/ and lib/arm64-v8a/ (each stripped, and
# unstripped beside it), the default names' builds (DIR_<abi>), the same for
# the other names' builds (SECOND_DIR_<abi>) in the folder SECOND
# (lib-persist.vendor.camera), include/, Android.bp, android/ (the make
# modules), sepolicy/, README.md and SHA256SUMS. The same inputs give the
# same bytes. The staging folder is removed afterwards: left in a build
# folder inside the source tree, its module files would define the module a
# second time there.
#   cmake -DSOURCE_DIR=... -DDIR_armeabi-v7a=... -DDIR_arm64-v8a=... -DSECOND=... -DSECOND_DIR_armeabi-v7a=...
#         -DSECOND_DIR_arm64-v8a=... -DNAME=... -DVERSION=... -DOUTPUT_DIR=... [-DTAR=... -DGZIP=...]
#         -P make_device_package.cmake
# TAR and GZIP are the tools the configuration found; without them, those on PATH.
cmake_minimum_required(VERSION 3.25)
set(stage ${OUTPUT_DIR}/package/${NAME})
file(REMOVE_RECURSE ${OUTPUT_DIR}/package)
set(libraries)
foreach(folder lib ${SECOND})
  foreach(abi armeabi-v7a arm64-v8a)
    if(folder STREQUAL "lib")
      set(dir ${DIR_${abi}})
    else()
      set(dir ${SECOND_DIR_${abi}})
    endif()
    file(MAKE_DIRECTORY ${stage}/${folder}/${abi}/unstripped)
    foreach(lib libtavrix_sensor_debug.so unstripped/libtavrix_sensor_debug.so)
      file(COPY_FILE ${dir}/${lib} ${stage}/${folder}/${abi}/${lib})
      list(APPEND libraries ${folder}/${abi}/${lib})
    endforeach()
  endforeach()
endforeach()
file(MAKE_DIRECTORY ${stage}/sepolicy)
set(policy sepolicy/property_contexts sepolicy/tavrix_sensor_debug.te)
foreach(f ${policy})
  file(COPY_FILE ${SOURCE_DIR}/${f} ${stage}/${f})
endforeach()
file(MAKE_DIRECTORY ${stage}/include)
file(COPY_FILE ${SOURCE_DIR}/include/tavrix_sensor_debug.h ${stage}/include/tavrix_sensor_debug.h)
# The module files are kept in packaging/ under names that neither make nor
# Soong reads, so that a source tree copied into a platform tree defines the
# module once; here they get the names the build systems look for.
file(MAKE_DIRECTORY ${stage}/android)
set(modules)
foreach(pair prebuilt.bp:Android.bp prebuilt.mk:android/Android.mk prebuilt-platform.mk:android/platform.mk
             prebuilt-ndk-build.mk:android/ndk-build.mk)
  string(REPLACE ":" ";" pair ${pair})
  list(GET pair 0 from)
  list(GET pair 1 to)
  file(COPY_FILE ${SOURCE_DIR}/packaging/${from} ${stage}/${to})
  list(APPEND modules ${to})
endforeach()
file(READ ${SOURCE_DIR}/packaging/README.md readme)
string(REPLACE "@VERSION@" "${VERSION}" readme "${readme}")
file(WRITE ${stage}/README.md "${readme}")

set(files ${modules} README.md include/tavrix_sensor_debug.h ${policy} ${libraries})
set(sums "")
foreach(f ${files})
  file(SHA256 ${stage}/${f} sum)
  string(APPEND sums "${sum}  ${f}\n")
endforeach()
file(WRITE ${stage}/SHA256SUMS "${sums}")

set(members)
foreach(f ${files} SHA256SUMS)
  list(APPEND members ${NAME}/${f})
endforeach()
# Owner, modes and times are fixed, so that neither the builder's user nor
# umask reaches the archive; gzip -n leaves the time out of its header too.
if(NOT TAR)
  find_program(TAR NAMES tar gtar REQUIRED)
endif()
if(NOT GZIP)
  find_program(GZIP gzip REQUIRED)
endif()
file(REMOVE ${OUTPUT_DIR}/${NAME}.tar.gz)
execute_process(COMMAND ${TAR} cf ${OUTPUT_DIR}/${NAME}.tar --format=gnu --owner=0 --group=0 --numeric-owner
                        --mode=u=rwX,go=rX --mtime=2026-01-01T00:00:00Z --no-recursion -- ${members}
                WORKING_DIRECTORY ${OUTPUT_DIR}/package COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${GZIP} -n -9 ${OUTPUT_DIR}/${NAME}.tar COMMAND_ERROR_IS_FATAL ANY)
file(REMOVE_RECURSE ${OUTPUT_DIR}/package)
message(STATUS "Device package: ${OUTPUT_DIR}/${NAME}.tar.gz")
