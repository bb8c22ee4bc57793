# TAVRIX_PROPERTY_PREFIX: the prefixes whose names Android's property service
# takes are accepted, each other one is a configure error that says why;
# names of 32 bytes or more are noted as beyond 7.x; and a configuration
# given a bad one stops with that error.
#   cmake -DSOURCE_DIR=... -DWORK_DIR=... -P property_prefix.cmake
include(${SOURCE_DIR}/cmake/property_names.cmake)
# Each case: the prefix, and what the error must say (empty: no error).
set(cases
    "persist.camera=" "persist.vendor.camera=" "vendor.camera=" "debug.camera=" "persist.vendor.cam_1-a="
    "persist..camera=two dots in a row" ".persist.camera=begins with a dot" "=begins with a dot"
    "persist.camera.=two dots in a row" "persist camera=holds ' '" "persist.caméra=holds '"
    "persist.camera/x=holds '/'" "persist.vendor@camera=holds '@'")
set(failures "")
foreach(case IN LISTS cases)
  string(FIND "${case}" "=" eq REVERSE)
  string(SUBSTRING "${case}" 0 ${eq} prefix)
  math(EXPR after "${eq} + 1")
  string(SUBSTRING "${case}" ${after} -1 want)
  tavrix_property_prefix_error("${prefix}" error)
  if(want STREQUAL "" AND NOT error STREQUAL "")
    string(APPEND failures "'${prefix}': refused: ${error}\n")
  elseif(NOT want STREQUAL "" AND NOT error MATCHES "^TAVRIX_PROPERTY_PREFIX '.*' cannot make a property name: '.*' is refused by Android's property service because .*${want}")
    string(APPEND failures "'${prefix}': expected an error saying '${want}', got '${error}'\n")
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "${failures}")
endif()
list(LENGTH cases count)
message(STATUS "${count} prefixes checked")

# Names of 32 bytes or more, which 7.x cannot set, are noted: 31 bytes are not.
foreach(case "persist.camera.abc=" "persist.camera.abcd= (32 bytes: from Android 8.0; 7.x cannot set names of 32 \
bytes or more)")
  string(FIND "${case}" "=" eq)
  string(SUBSTRING "${case}" 0 ${eq} prefix)
  math(EXPR after "${eq} + 1")
  string(SUBSTRING "${case}" ${after} -1 note)
  tavrix_property_names_status("${prefix}" status)
  set(want "tavrix_sensor_debug: reads ${prefix}.global.debug and .sensor.debug${note}")
  if(NOT status STREQUAL want)
    message(FATAL_ERROR "'${prefix}': printed '${status}', expected '${want}'")
  endif()
endforeach()
message(STATUS "names of 32 bytes noted for 7.x, of 31 not")

# The configuration itself stops with the error.
file(REMOVE_RECURSE ${WORK_DIR})
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${WORK_DIR} -G Ninja -DTAVRIX_TESTS=OFF
                        -DTAVRIX_TOOLS=OFF -DTAVRIX_PROPERTY_PREFIX=persist..camera
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
if(rc EQUAL 0 OR NOT out MATCHES "'persist\\.\\.camera\\.global\\.debug' is refused by Android's property service")
  message(FATAL_ERROR "configured with persist..camera: exit ${rc}\n${out}")
endif()
message(STATUS "configured with persist..camera: refused")
file(REMOVE_RECURSE ${WORK_DIR})
