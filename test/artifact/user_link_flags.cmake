# A user's own link flags beside our toolchain file's choice of lld: the
# device build configured with -DCMAKE_SHARED_LINKER_FLAGS=FLAGS (CMake's
# cache entry, which replaces a toolchain file's _INIT value) must still link
# with lld, since the host's default linker cannot link for Android; FLAGS
# must reach the link command; and the library's own max-page-size=16384,
# which comes after FLAGS, wins over a user's 4096: the stripped file is the
# same bytes as the build's own, EXPECTED.
#   cmake -DSOURCE_DIR=... -DTOOLCHAIN=... -DFLAGS=... -DEXPECTED=... -DWORK_DIR=... -P user_link_flags.cmake
include(${CMAKE_CURRENT_LIST_DIR}/run.cmake)
file(REMOVE_RECURSE ${WORK_DIR})
run(${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR} -G Ninja -DCMAKE_BUILD_TYPE=Release
    -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DTAVRIX_TESTS=OFF -DCMAKE_SHARED_LINKER_FLAGS=${FLAGS})
run(${CMAKE_COMMAND} --build ${WORK_DIR} --target sensor_debug -- -v)
string(REGEX MATCH "[^\n]*-o unstripped/libtavrix_sensor_debug.so[^\n]*" link "${output}")
set(problems "")
if(NOT link MATCHES "-fuse-ld=lld")
  string(APPEND problems "\n  the link command does not choose lld: ${link}")
endif()
string(FIND "${link}" " ${FLAGS} " at)
if(at EQUAL -1)
  string(APPEND problems "\n  the link command does not hold ${FLAGS}: ${link}")
endif()
file(SHA256 ${WORK_DIR}/libtavrix_sensor_debug.so got)
file(SHA256 ${EXPECTED} expected)
if(NOT got STREQUAL expected)
  string(APPEND problems "\n  the stripped file is ${got}, the build's own ${expected}")
endif()
if(problems)
  message(FATAL_ERROR "Linked with CMAKE_SHARED_LINKER_FLAGS=${FLAGS}:${problems}")
endif()
message(STATUS "linked with lld and ${FLAGS}: the same bytes as the build's own file")
file(REMOVE_RECURSE ${WORK_DIR})
