# Reads the Android build files we ship with Android's own tools: every
# Android.bp must parse and be in canonical form (bpfmt), and every module
# written for platform make must translate with Soong's androidmk without a
# translation error into the module its Android.bp defines. Then proves both
# checks fail, on broken copies.
#   cmake -DSOURCE_DIR=... -DBPFMT=... -DANDROIDMK=... -DWORK_DIR=... -P android_build_files.cmake
cmake_minimum_required(VERSION 3.25)

# bp_canonical(FILE OUT): FILE as bpfmt prints it, or an error.
function(bp_canonical file out)
  execute_process(COMMAND ${BPFMT} -o ${file} RESULT_VARIABLE rc OUTPUT_VARIABLE text ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    set(${out} "ERROR bpfmt: ${err}" PARENT_SCOPE)
    return()
  endif()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The module text of a bpfmt-formatted file, comments and blank lines dropped.
function(module_of text out)
  string(REGEX REPLACE "//[^\n]*\n" "" text "${text}")
  string(REGEX REPLACE "\n\n+" "\n" text "${text}")
  string(STRIP "${text}" text)
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# The text with its top-level variables put in place at the values it gives
# them, the empty list (NAME = []: "] + NAME" is "]") or a string
# (NAME = "X": NAME + "Y" is "XY"), and their assignments dropped: the
# module as its default build has it.
function(with_defaults text out)
  string(REGEX MATCHALL "\n[a-z_]+ = (\\[\\]|\"[^\"\n]*\")\n" assignments "\n${text}")
  foreach(assignment ${assignments})
    string(REGEX REPLACE "^\n([a-z_]+) = (.*)\n$" "\\1;\\2" pair "${assignment}")
    list(GET pair 0 name)
    list(GET pair 1 value)
    string(REPLACE "${assignment}" "\n" text "\n${text}")
    if(value STREQUAL "[]")
      string(REPLACE "] + ${name}," "]," text "${text}")
    else()
      string(REGEX REPLACE "\"$" "" value "${value}")
      string(REPLACE "${name} + \"" "${value}" text "${text}")
    endif()
  endforeach()
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

# check(BP MK OUT): the problems of an Android.bp and its make twin MK, the
# Android.bp's variables at their values.
function(check bp mk out)
  set(problems "")
  file(READ ${bp} text)
  bp_canonical(${bp} canonical)
  if(canonical MATCHES "^ERROR")
    string(APPEND problems "${bp}: does not parse: ${canonical}\n")
  elseif(NOT canonical STREQUAL text)
    string(APPEND problems "${bp}: not in bpfmt's canonical form\n")
  endif()
  execute_process(COMMAND ${ANDROIDMK} ${mk} RESULT_VARIABLE rc OUTPUT_VARIABLE translated ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR translated MATCHES "ANDROIDMK TRANSLATION ERROR")
    string(APPEND problems "${mk}: androidmk cannot translate it: ${translated}${err}\n")
  else()
    file(WRITE ${WORK_DIR}/translated.bp "${translated}")
    bp_canonical(${WORK_DIR}/translated.bp translated)
    module_of("${translated}" from_make)
    with_defaults("${canonical}" defaults)
    module_of("${defaults}" from_bp)
    if(NOT from_make STREQUAL from_bp)
      string(APPEND problems "${mk} defines another module than ${bp}:\n${from_make}\n---\n${from_bp}\n")
    endif()
  endif()
  set(${out} "${problems}" PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
set(failed "")
foreach(pair "Android.bp|android/platform.mk" "packaging/prebuilt.bp|packaging/prebuilt-platform.mk")
  string(REPLACE "|" ";" pair "${pair}")
  list(GET pair 0 bp)
  list(GET pair 1 mk)
  check(${SOURCE_DIR}/${bp} ${SOURCE_DIR}/${mk} problems)
  string(APPEND failed "${problems}")
  if(NOT problems)
    message(STATUS "${bp}: canonical; ${mk}: translates into the same module")
  endif()
endforeach()

# Broken copies: each must give a problem.
file(READ ${SOURCE_DIR}/Android.bp bp)
file(READ ${SOURCE_DIR}/android/platform.mk mk)
set(cases "unknown syntax|bp|name: \"libtavrix_sensor_debug\",|name: \"libtavrix_sensor_debug\" ,,"
          "not canonical|bp|    stl: \"none\",|  stl: \"none\","
          "32-bit only|bp|    proprietary: true,|    compile_multilib: \"32\",\n    proprietary: true,"
          "the page size dropped|mk| -Wl,-z,max-page-size=16384|"
          "a missing source|mk|LOCAL_SRC_FILES := src/tavrix_sensor_debug.cpp|LOCAL_SRC_FILES :="
          "an untranslatable variable|mk|LOCAL_NO_CRT := true|LOCAL_NO_SUCH_THING := true")
foreach(case ${cases})
  string(REPLACE "|" ";" case "${case}")
  list(GET case 0 name)
  list(GET case 1 which)
  list(GET case 2 from)
  list(GET case 3 to)
  set(broken_bp "${bp}")
  set(broken_mk "${mk}")
  string(REPLACE "${from}" "${to}" broken_${which} "${broken_${which}}")
  if("${broken_${which}}" STREQUAL "${${which}}")
    string(APPEND failed "broken copy '${name}': the text to change is gone\n")
  endif()
  file(WRITE ${WORK_DIR}/Android.bp "${broken_bp}")
  file(WRITE ${WORK_DIR}/platform.mk "${broken_mk}")
  check(${WORK_DIR}/Android.bp ${WORK_DIR}/platform.mk problems)
  if(problems)
    message(STATUS "broken copy '${name}': caught")
  else()
    string(APPEND failed "broken copy '${name}': not caught\n")
  endif()
endforeach()
file(REMOVE_RECURSE ${WORK_DIR})
if(failed)
  message(FATAL_ERROR "${failed}")
endif()
