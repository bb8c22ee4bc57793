# The two properties the library reads: TAVRIX_PROPERTY_PREFIX followed by
# .global.debug and by .sensor.debug. The default prefix, persist.camera, is
# written in the source itself, so a default build passes no definition and
# gives the same bytes as ever; another prefix reaches the source as
# TAVRIX_PROPERTY_PREFIX. A script that includes this file gets the functions alone.
set(tavrix_default_property_prefix persist.camera)
set(tavrix_property_suffixes .global.debug .sensor.debug)

# Sets out to why Android's property service refuses name, or to "" where
# every release from 7.1 takes it. The service (init's check of a legal
# name) takes dot-separated parts of letters, digits, '_' and '-' (later
# releases take '@' and ':' too, 7.x does not); no part may be empty, so no
# leading, trailing or double dot.
function(tavrix_property_name_error name out)
  if(name MATCHES "[^A-Za-z0-9_.-]")
    string(REGEX MATCH "[^A-Za-z0-9_.-]" bad "${name}")
    set(why "it holds '${bad}': a name holds only letters, digits, '_', '-' and '.'")
  elseif(name MATCHES "^\\.")
    set(why "it begins with a dot")
  elseif(name MATCHES "\\.$")
    set(why "it ends with a dot")
  elseif(name MATCHES "\\.\\.")
    set(why "it holds two dots in a row: no part between dots may be empty")
  else()
    set(why "")
  endif()
  set(${out} "${why}" PARENT_SCOPE)
endfunction()

# Sets out to the configure error for prefix, or to "" where both names are
# valid property names.
function(tavrix_property_prefix_error prefix out)
  set(error "")
  foreach(suffix ${tavrix_property_suffixes})
    tavrix_property_name_error("${prefix}${suffix}" why)
    if(why AND NOT error)
      set(error "TAVRIX_PROPERTY_PREFIX '${prefix}' cannot make a property name: '${prefix}${suffix}' is \
refused by Android's property service because ${why}")
    endif()
  endforeach()
  set(${out} "${error}" PARENT_SCOPE)
endfunction()

# Gives the library's source the prefix where it is not the default.
function(tavrix_property_prefix_definition target)
  if(NOT TAVRIX_PROPERTY_PREFIX STREQUAL tavrix_default_property_prefix)
    target_compile_definitions(${target} PRIVATE "TAVRIX_PROPERTY_PREFIX=\"${TAVRIX_PROPERTY_PREFIX}\"")
  endif()
endfunction()

# Gives the tool and the tests both prefixes, this build's and the other
# build's (the vendor names beside the default ones, else the default ones),
# whose names this build does not read.
function(tavrix_property_names_definitions target)
  target_compile_definitions(${target} PRIVATE "TAVRIX_PROPERTY_PREFIX=\"${TAVRIX_PROPERTY_PREFIX}\""
                             "TAVRIX_OTHER_PROPERTY_PREFIX=\"${tavrix_other_property_prefix}\"")
endfunction()

# The line the configuration prints of the names PREFIX gives. Android 7.x's
# property service sets no name of 32 bytes or more: there the properties
# stay unset, and the level 0.
function(tavrix_property_names_status prefix out)
  string(LENGTH "${prefix}.global.debug" name_length)
  set(status "tavrix_sensor_debug: reads ${prefix}.global.debug and .sensor.debug")
  if(name_length GREATER_EQUAL 32)
    string(APPEND status " (${name_length} bytes: from Android 8.0; 7.x cannot set names of 32 bytes or more)")
  endif()
  set(${out} "${status}" PARENT_SCOPE)
endfunction()

if(CMAKE_SCRIPT_MODE_FILE) # Included by a script: the functions alone.
  return()
endif()

if(TAVRIX_PROPERTY_PREFIX STREQUAL tavrix_default_property_prefix)
  set(tavrix_other_property_prefix persist.vendor.camera)
else()
  set(tavrix_other_property_prefix ${tavrix_default_property_prefix})
endif()
tavrix_property_prefix_error("${TAVRIX_PROPERTY_PREFIX}" error)
if(error)
  message(FATAL_ERROR "${error}")
endif()
tavrix_property_names_status("${TAVRIX_PROPERTY_PREFIX}" status)
message(STATUS "${status}")
