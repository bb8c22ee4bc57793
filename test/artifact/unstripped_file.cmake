# The unstripped device library, as ndk-build and symbolising tools get it:
# - it holds its symbols and debug information;
# - stripped as ndk-build strips a prebuilt it installs (--strip-unneeded,
#   which keeps .comment: a user's ndk-build run installed 2296 bytes for
#   the 2192 of the 32-bit file then shipped, 3312 for 3184 on arm64) and
#   as we strip the shipped file (--strip-all), it gives the shipped file's
#   bytes both ways (this STRIP is LLVM 14's; the NDK's own llvm-strip was
#   not run here);
# - it names no folder of this machine: not the source or build folder,
#   nor the folder the compiler is installed in.
#   cmake -DBUILD_DIR=... -DSOURCE_DIR=... -DSTRIP=... -DCOMPILER=... -DWORK_DIR=... -P unstripped_file.cmake
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/run.cmake)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(unstripped ${BUILD_DIR}/unstripped/libtavrix_sensor_debug.so)
set(shipped ${BUILD_DIR}/libtavrix_sensor_debug.so)
file(SIZE ${shipped} size)
set(problems "")
foreach(how strip-unneeded strip-all)
  run(${STRIP} --${how} -o ${WORK_DIR}/${how}.so ${unstripped})
  file(SIZE ${WORK_DIR}/${how}.so got)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${WORK_DIR}/${how}.so ${shipped} RESULT_VARIABLE rc)
  if(rc EQUAL 0)
    message(STATUS "--${how}: the shipped file's ${size} bytes")
  else()
    string(APPEND problems "\n  --${how} gives ${got} bytes that differ from the shipped file's ${size}")
  endif()
endforeach()

# Still what symbolises a crash: symbols and debug information. (Only
# strings that match are read: a list of every string in a binary would
# break at the first unbalanced bracket.)
file(STRINGS ${unstripped} sections REGEX "^\\.[a-z_.]+$")
foreach(section .symtab .debug_info .debug_line)
  if(NOT section IN_LIST sections)
    string(APPEND problems "\n  ${unstripped} has no ${section} section: it has ${sections}")
  endif()
endforeach()

get_filename_component(compiler_root ${COMPILER} REALPATH)
get_filename_component(compiler_root ${compiler_root} DIRECTORY)
get_filename_component(compiler_root ${compiler_root} DIRECTORY)
foreach(folder ${SOURCE_DIR} ${BUILD_DIR} ${compiler_root})
  string(REGEX REPLACE "([][.+*?^$()|\\])" "\\\\\\1" pattern "${folder}")
  file(STRINGS ${unstripped} found REGEX "${pattern}")
  if(found)
    string(APPEND problems "\n  ${unstripped} names ${folder}: ${found}")
  else()
    message(STATUS "no ${folder} in the unstripped file")
  endif()
endforeach()
if(problems)
  message(FATAL_ERROR "The unstripped file:${problems}")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
