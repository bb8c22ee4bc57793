# The device library linked for 4 KB pages, as most arm64 libraries were
# before 2024 (-Wl,-z,max-page-size=4096): the device build again, with
# its toolchain file and flags, the flag put last on the link command so
# that it wins over the build's own 16384. Leaves the stripped file in
# WORK_DIR/build for the broken copies.
#   cmake -DSOURCE_DIR=... -DTOOLCHAIN=... -DWORK_DIR=... -P relink_4k.cmake
include(${CMAKE_CURRENT_LIST_DIR}/run.cmake)
file(REMOVE_RECURSE ${WORK_DIR})
# CMake's own rule for linking a C shared library, with the flag at the end.
set(rule "<CMAKE_C_COMPILER> <CMAKE_SHARED_LIBRARY_C_FLAGS> <LANGUAGE_COMPILE_FLAGS> <LINK_FLAGS> \
<CMAKE_SHARED_LIBRARY_CREATE_C_FLAGS> <SONAME_FLAG><TARGET_SONAME> -o <TARGET> <OBJECTS> <LINK_LIBRARIES> \
-Wl,-z,max-page-size=4096")
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build -G Ninja -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DTAVRIX_TESTS=OFF -DCMAKE_C_CREATE_SHARED_LIBRARY=${rule})
run(${CMAKE_COMMAND} --build ${WORK_DIR}/build --target sensor_debug)
# The broken copies' test checks that it has 4 KB segments.
message(STATUS "${WORK_DIR}/build/libtavrix_sensor_debug.so: linked with -z max-page-size=4096 last")
