# The device library built with the flags a platform build adds to every
# compile, ahead of the library's own, must still link against libcutils and
# libc alone and pass every loading rule. Facts from issue 30 §1 (Soong's
# global flags and the platform-built file, seen at Android 11, 15 r1 and
# 15 r23):
# - Soong adds -ftrivial-auto-var-init=zero; clang 14 also needs
#   -enable-trivial-auto-var-init-zero-knowing-it-will-be-removed-from-clang
#   to take it (the flag came with clang 8);
# - at -Oz for 32-bit ARM the zero-fill of a local array becomes a call to
#   __aeabi_memclr8, so that our own build fails with
#   "undefined symbol: __aeabi_memclr8" (and the platform's file imports
#   memset and holds code without unwind entries); arm64 zeroes inline.
# A second build, as a compiler that lacks the source's opt-out attribute
# builds it (__has_attribute answering 0), shows that the flags bite: on
# 32-bit ARM it must fail with that very message.
#   cmake -DSOURCE_DIR=... -DTOOLCHAIN=... -DABI=... -DPYTHON=... -DWORK_DIR=... -P platform_flags.cmake
include(${CMAKE_CURRENT_LIST_DIR}/run.cmake)
file(REMOVE_RECURSE ${WORK_DIR})
set(platform_flags "-ftrivial-auto-var-init=zero"
                   "-enable-trivial-auto-var-init-zero-knowing-it-will-be-removed-from-clang")
set(memclr_error "undefined symbol: __aeabi_memclr8")

# build(NAME FLAG...): the library alone, with the flags ahead of its own
# (CFLAGS and CXXFLAGS come first, as the platform's flags do); exit code in
# `rc`, output in `out`.
function(build name)
  set(flags ${ARGN})
  list(JOIN flags " " joined)
  set(env ${CMAKE_COMMAND} -E env "CFLAGS=${joined}" "CXXFLAGS=${joined}")
  run(${env} ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR}/${name} -G Ninja -DCMAKE_BUILD_TYPE=Release
      -DCMAKE_TOOLCHAIN_FILE=${TOOLCHAIN} -DTAVRIX_TESTS=OFF -DTAVRIX_WERROR=ON -DCMAKE_EXPORT_COMPILE_COMMANDS=ON)
  file(READ ${WORK_DIR}/${name}/compile_commands.json commands)
  foreach(flag ${flags})
    string(FIND "${commands}" " ${flag} " at)
    if(at EQUAL -1)
      message(FATAL_ERROR "${name}: ${flag} is not in the library's compile command:\n${commands}")
    endif()
  endforeach()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${WORK_DIR}/${name} --target sensor_debug
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  set(rc ${rc} PARENT_SCOPE)
  set(out "${out}" PARENT_SCOPE)
endfunction()

list(JOIN platform_flags " " flags)
build(platform ${platform_flags})
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "with the platform's flags (${flags}) the library does not build:\n${out}")
endif()
run(${PYTHON} ${SOURCE_DIR}/tools/elf_rules.py device ${WORK_DIR}/platform/libtavrix_sensor_debug.so)
if(NOT output MATCHES "\\(${ABI}\\): all rules hold")
  message(FATAL_ERROR "with the platform's flags (${flags}):\n${output}")
endif()
message(STATUS "with ${flags}:\n${output}")

build(no_opt_out ${platform_flags} "'-D__has_attribute(x)=0'" -Wno-builtin-macro-redefined)
if(ABI STREQUAL "armeabi-v7a")
  string(FIND "${out}" "${memclr_error}" at)
  if(rc EQUAL 0 OR at EQUAL -1)
    message(FATAL_ERROR "without the source's opt-out, the flags gave exit ${rc}, not the link error "
                        "'${memclr_error}' that the platform's flags give: the check above shows nothing\n${out}")
  endif()
  message(STATUS "without the source's opt-out: ${memclr_error}, as issue 30 saw")
elseif(NOT rc EQUAL 0)
  message(FATAL_ERROR "without the source's opt-out, ${ABI}, which zeroes inline, does not build:\n${out}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
