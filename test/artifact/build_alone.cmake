# Configures and builds the libraries without the tests, the way a user
# without the test tools does, and shows that nothing else is needed: the
# only programs within reach are CMake, Ninja, the compiler and its binutils
# (and tar and gzip for the device archive). For the device build, that is
# clang, lld and the LLVM 14 tools.
#   cmake -DSOURCE_DIR=... -DKIND=host|device [-DTOOLCHAIN=...] -DWORK_DIR=... -P build_alone.cmake
include(${CMAKE_CURRENT_LIST_DIR}/run.cmake)
file(REMOVE_RECURSE ${WORK_DIR})
set(bin ${WORK_DIR}/bin)
file(MAKE_DIRECTORY ${bin})
if(KIND STREQUAL "device")
  set(tools clang-14 clang++-14 llvm-ar-14 llvm-ranlib-14 llvm-strip-14 tar gzip)
  set(args --toolchain ${TOOLCHAIN} -DCMAKE_BUILD_TYPE=Release)
  set(targets all device_package)
else()
  set(tools cc c++ as ld ar ranlib)
  set(args -DCMAKE_BUILD_TYPE=Release)
  set(targets all)
endif()
foreach(tool ${tools} ninja)
  find_program(found_${tool} ${tool} NO_CACHE REQUIRED)
  file(CREATE_LINK ${found_${tool}} ${bin}/${tool} SYMBOLIC)
endforeach()
file(CREATE_LINK ${CMAKE_COMMAND} ${bin}/cmake SYMBOLIC)
# PATH alone is searched: not the system's folders, where the test tools are.
run(${CMAKE_COMMAND} -E env PATH=${bin} ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/build -G Ninja
    -DTAVRIX_TESTS=OFF -DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF ${args})
run(${CMAKE_COMMAND} -E env PATH=${bin} ${CMAKE_COMMAND} --build ${WORK_DIR}/build --target ${targets})
message(STATUS "the ${KIND} build with ${tools} ninja cmake alone:\n${output}")
# With the tests, the same folder must refuse to configure, naming the
# missing tools' Debian packages, rather than leave a check out
# (missing_tools.cmake checks the message itself).
execute_process(COMMAND ${CMAKE_COMMAND} -E env PATH=${bin} ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/tests
                        -G Ninja -DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF ${args}
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc EQUAL 0 OR NOT out MATCHES "Missing tools:.*: Debian package [a-z0-9.+-]+, for the tests.*apt-get install")
  message(FATAL_ERROR "with the tests and no test tools, the configuration gave exit ${rc}:\n${out}")
endif()
string(REGEX MATCH "apt-get install [^\n]*" said "${out}")
message(STATUS "with the tests: ${said}")
file(REMOVE_RECURSE ${WORK_DIR})
