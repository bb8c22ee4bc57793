# What the configuration says where tools are missing. PATH alone is
# searched (not the system's folders), and holds only what each case gives:
# - a host build with the tests and only the compiler: one message names
#   every missing test tool and package, with the -DTAVRIX_TESTS=OFF hint;
#   under valgrind (the memcheck preset), valgrind as well;
# - a device build with the tests, its compiler in a folder of its own with
#   nothing beside it: the message names the linker and llvm-strip as well,
#   and has no such hint, since the libraries need those two;
# - the same folder with ld.lld and llvm-strip beside the compiler, as in an
#   NDK, and neither on PATH: the device build finds both there;
# - an ARM Linux build (arm-qemu's) with its cross compilers and without
#   qemu-arm, which its toolchain file looks for: CMake's compiler check reads
#   that file too, and must not stop the configuration before the message.
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -P missing_tools.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/run.cmake)
file(REMOVE_RECURSE ${WORK_DIR})
set(bin ${WORK_DIR}/bin)
file(MAKE_DIRECTORY ${bin})
foreach(tool cc c++ as ld ar ranlib ninja)
  find_program(found_${tool} ${tool} NO_CACHE REQUIRED)
  file(CREATE_LINK ${found_${tool}} ${bin}/${tool} SYMBOLIC)
endforeach()
file(CREATE_LINK ${CMAKE_COMMAND} ${bin}/cmake SYMBOLIC)
set(problems "")

# configure(NAME EXPECT_SUCCESS ARGS...): configures the source in WORK_DIR/NAME; its output is left in `out`.
function(configure name expect_success)
  execute_process(COMMAND ${CMAKE_COMMAND} -E env PATH=${bin} ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/${name}
                          -G Ninja -DCMAKE_FIND_USE_CMAKE_SYSTEM_PATH=OFF ${ARGN}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  if(expect_success AND NOT rc EQUAL 0 OR NOT expect_success AND rc EQUAL 0)
    message(FATAL_ERROR "${name}: the configuration gave exit ${rc}:\n${out}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

# expect(CASE HINT TOOL:PACKAGE...): the one message names exactly these tools, each with
# its package, all the packages in one apt-get line, and the hint where HINT is ON.
function(expect case hint)
  string(REGEX MATCHALL "CMake Error" errors "${out}")
  list(LENGTH errors count)
  string(REGEX MATCHALL "\n +[^ \n:]+: Debian package [^,\n]+" named "${out}")
  string(REGEX REPLACE "\n +([^ \n:]+): Debian package ([^,\n]+)" "\\1:\\2" named "${named}")
  string(REGEX MATCH "apt-get install ([^\n]*)" line "${out}")
  separate_arguments(installs UNIX_COMMAND "${CMAKE_MATCH_1}")
  set(packages ${ARGN})
  list(TRANSFORM packages REPLACE "^[^:]*:" "")
  list(REMOVE_DUPLICATES packages)
  set(expected ${ARGN})
  foreach(list named expected installs packages)
    list(SORT ${list})
  endforeach()
  set(wrong "")
  if(NOT count EQUAL 1)
    string(APPEND wrong "\n    ${count} errors, expected one message")
  endif()
  if(NOT named STREQUAL expected)
    string(APPEND wrong "\n    names ${named}, expected ${expected}")
  endif()
  if(NOT installs STREQUAL packages)
    string(APPEND wrong "\n    apt-get install ${installs}, expected ${packages}")
  endif()
  string(FIND "${out}" "-DTAVRIX_TESTS=OFF" at)
  if(hint AND at EQUAL -1)
    string(APPEND wrong "\n    no -DTAVRIX_TESTS=OFF hint, though only test tools are missing")
  elseif(NOT hint AND at GREATER -1)
    string(APPEND wrong "\n    a -DTAVRIX_TESTS=OFF hint, though the libraries need a missing tool")
  endif()
  if(wrong)
    set(problems "${problems}\n  ${case}:${wrong}\n  its output:\n${out}" PARENT_SCOPE)
  else()
    string(REGEX MATCH "Missing tools:.*apt-get install [^\n]*" said "${out}")
    message(STATUS "${case}:\n${said}")
  endif()
endfunction()

configure(host OFF -DCMAKE_BUILD_TYPE=Release)
expect("host build with the tests" ON python3:python3 git:git abidw:abigail-tools abidiff:abigail-tools
       pkg-config:pkg-config clang-tidy-14:clang-tidy-14 clang-format-14:clang-format-14 clang++-14:clang-14
       GTest:libgtest-dev checkpolicy:checkpolicy clang-14:clang-14 ld.lld-14:lld-14 llvm-readelf-14:llvm-14
       llvm-dwarfdump-14:llvm-14 callgrind_annotate:valgrind)
# The memcheck preset's wrapper is a tool like the rest.
configure(memcheck OFF -DCMAKE_BUILD_TYPE=Release -DTAVRIX_TEST_WRAPPER=valgrind)
expect("host build under valgrind" ON python3:python3 git:git abidw:abigail-tools abidiff:abigail-tools
       GTest:libgtest-dev valgrind:valgrind)

# A compiler folder of its own: a copy of clang (which then finds nothing
# beside its real path either), with the archiver CMake looks for there.
find_program(clang_path clang-14 NO_CACHE REQUIRED)
get_filename_component(clang_path ${clang_path} REALPATH)
set(compilers ${WORK_DIR}/toolchain/bin)
file(MAKE_DIRECTORY ${compilers})
file(COPY_FILE ${clang_path} ${compilers}/clang)
file(CREATE_LINK clang ${compilers}/clang++ SYMBOLIC)
foreach(tool llvm-ar llvm-ranlib)
  find_program(found_${tool} ${tool}-14 NO_CACHE REQUIRED)
  file(CREATE_LINK ${found_${tool}} ${compilers}/${tool} SYMBOLIC)
endforeach()
# The archive's tar and gzip, on PATH.
foreach(tool tar gzip)
  find_program(found_${tool} ${tool} NO_CACHE REQUIRED)
  file(CREATE_LINK ${found_${tool}} ${bin}/${tool} SYMBOLIC)
endforeach()
file(WRITE ${WORK_DIR}/toolchain.cmake "include(${SOURCE_DIR}/toolchains/android-arm64.cmake)\n"
     "set(CMAKE_C_COMPILER ${compilers}/clang)\nset(CMAKE_CXX_COMPILER ${compilers}/clang++)\n")
set(device --toolchain ${WORK_DIR}/toolchain.cmake -DCMAKE_BUILD_TYPE=Release)
configure(device OFF ${device})
expect("device build with the tests" OFF ld.lld:lld-14 llvm-strip:llvm-14 python3:python3 git:git
       abidw:abigail-tools abidiff:abigail-tools bpfmt:blueprint-tools go:golang-go make:make
       llvm-readelf-14:llvm-14)

foreach(tool ld.lld llvm-strip)
  find_program(found_${tool} ${tool} ${tool}-14 NO_CACHE REQUIRED)
  file(CREATE_LINK ${found_${tool}} ${compilers}/${tool} SYMBOLIC)
endforeach()
configure(beside OK ${device} -DTAVRIX_TESTS=OFF)
file(STRINGS ${WORK_DIR}/beside/CMakeCache.txt cached REGEX "^TAVRIX_(LLD|STRIP):")
foreach(tool TAVRIX_LLD:ld.lld TAVRIX_STRIP:llvm-strip)
  string(REPLACE ":" ";" tool ${tool})
  list(GET tool 0 var)
  list(GET tool 1 name)
  if(NOT "${var}:FILEPATH=${compilers}/${name}" IN_LIST cached)
    string(APPEND problems "\n  ${name} beside the compiler: the cache holds ${cached}")
  endif()
endforeach()
message(STATUS "beside the compiler: ${cached}")

foreach(tool arm-linux-gnueabi-gcc arm-linux-gnueabi-g++)
  find_program(found_${tool} ${tool} NO_CACHE REQUIRED)
  file(CREATE_LINK ${found_${tool}} ${bin}/${tool} SYMBOLIC)
endforeach()
file(TOUCH ${WORK_DIR}/libtavrix_sensor_debug.so)
configure(arm-qemu OFF --toolchain ${SOURCE_DIR}/toolchains/arm-linux-gnueabi.cmake -DCMAKE_BUILD_TYPE=Release
          -DTAVRIX_DEVICE_LIBRARY=${WORK_DIR}/libtavrix_sensor_debug.so)
expect("ARM Linux build under qemu-arm" OFF qemu-arm:qemu-user python3:python3 git:git abidw:abigail-tools
       abidiff:abigail-tools)

if(problems)
  message(FATAL_ERROR "The missing-tool messages:${problems}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
