# Makes the prebuilt device archive from a built android-armv7 tree:
# NAME.tar.gz holding lib/armeabi-v7a/ (stripped, and unstripped beside it),
# include/, Android.mk, Android.bp, README.md and SHA256SUMS. The same inputs
# give the same bytes.
#   cmake -DSOURCE_DIR=... -DBUILD_DIR=... -DNAME=... -DVERSION=... -P device_package.cmake
set(stage ${BUILD_DIR}/package/${NAME})
file(REMOVE_RECURSE ${BUILD_DIR}/package)
file(MAKE_DIRECTORY ${stage}/lib/armeabi-v7a/unstripped ${stage}/include)
file(COPY_FILE ${BUILD_DIR}/libtavrix_sensor_debug.so ${stage}/lib/armeabi-v7a/libtavrix_sensor_debug.so)
file(COPY_FILE ${BUILD_DIR}/unstripped/libtavrix_sensor_debug.so
     ${stage}/lib/armeabi-v7a/unstripped/libtavrix_sensor_debug.so)
file(COPY_FILE ${SOURCE_DIR}/include/tavrix_sensor_debug.h ${stage}/include/tavrix_sensor_debug.h)
file(COPY_FILE ${SOURCE_DIR}/packaging/Android.mk ${stage}/Android.mk)
file(COPY_FILE ${SOURCE_DIR}/packaging/Android.bp ${stage}/Android.bp)
file(READ ${SOURCE_DIR}/packaging/README.md readme)
string(REPLACE "@VERSION@" "${VERSION}" readme "${readme}")
file(WRITE ${stage}/README.md "${readme}")

set(files Android.bp Android.mk README.md include/tavrix_sensor_debug.h lib/armeabi-v7a/libtavrix_sensor_debug.so
          lib/armeabi-v7a/unstripped/libtavrix_sensor_debug.so)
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
# gzip -n leaves the time out of the gzip header too.
file(REMOVE ${BUILD_DIR}/${NAME}.tar.gz)
execute_process(COMMAND ${CMAKE_COMMAND} -E tar cf ${BUILD_DIR}/${NAME}.tar --format=gnutar
                        "--mtime=2026-01-01 00:00:00 UTC" -- ${members}
                WORKING_DIRECTORY ${BUILD_DIR}/package COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND gzip -n -9 ${BUILD_DIR}/${NAME}.tar COMMAND_ERROR_IS_FATAL ANY)
message(STATUS "Device package: ${BUILD_DIR}/${NAME}.tar.gz")
