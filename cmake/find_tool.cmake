# tavrix_find_tool(VAR PACKAGE NAME... [HINTS DIR...] [FOR_TESTS]): find_program,
# the HINTS folders searched for every name before PATH. A missing tool does
# not stop the configuration at once: every one is gathered, and at the end
# of the configuration one message names them all, each with the Debian
# package that brings it. Only where every missing tool is FOR_TESTS does it
# add that a build without the tests needs none of them.
#
# tavrix_find_package(NAME PACKAGE): find_package(NAME) for a test dependency,
# gathered the same way.
include_guard(GLOBAL)

function(tavrix_missing name package for_tests)
  # A try_compile project reads the toolchain file too; its configuration is not ours to stop.
  get_property(in_try_compile GLOBAL PROPERTY IN_TRY_COMPILE)
  if(in_try_compile)
    return()
  endif()
  set_property(GLOBAL APPEND PROPERTY TAVRIX_MISSING "${name}|${package}|${for_tests}")
  get_property(deferred GLOBAL PROPERTY TAVRIX_MISSING_DEFERRED)
  if(NOT deferred)
    set_property(GLOBAL PROPERTY TAVRIX_MISSING_DEFERRED ON)
    cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL tavrix_report_missing)
  endif()
endfunction()

function(tavrix_report_missing)
  get_property(missing GLOBAL PROPERTY TAVRIX_MISSING)
  list(REMOVE_DUPLICATES missing) # The toolchain file is read more than once.
  set(lines "")
  set(packages "")
  set(all_for_tests ON)
  foreach(entry IN LISTS missing)
    string(REPLACE "|" ";" entry "${entry}")
    list(GET entry 0 name)
    list(GET entry 1 package)
    list(GET entry 2 for_tests)
    set(why "")
    if(for_tests)
      set(why ", for the tests")
    else()
      set(all_for_tests OFF)
    endif()
    string(APPEND lines "\n  ${name}: Debian package ${package}${why}")
    list(APPEND packages ${package})
  endforeach()
  list(REMOVE_DUPLICATES packages)
  list(JOIN packages " " packages)
  set(hint "")
  if(all_for_tests)
    set(hint "\nOnly the tests need them: -DTAVRIX_TESTS=OFF builds the libraries without them.")
  endif()
  # Indented lines are printed as they are, not wrapped.
  message(FATAL_ERROR "Missing tools:${lines}\nInstall them as root:\n  apt-get install ${packages}${hint}")
endfunction()

function(tavrix_find_tool var package)
  cmake_parse_arguments(PARSE_ARGV 2 arg "FOR_TESTS" "" "HINTS")
  find_program(${var} NAMES ${arg_UNPARSED_ARGUMENTS} NAMES_PER_DIR HINTS ${arg_HINTS})
  if(NOT ${var})
    list(GET arg_UNPARSED_ARGUMENTS 0 tool)
    tavrix_missing(${tool} ${package} ${arg_FOR_TESTS})
  endif()
endfunction()

macro(tavrix_find_package name package)
  find_package(${name} QUIET)
  if(NOT ${name}_FOUND)
    tavrix_missing(${name} ${package} ON)
  endif()
endmacro()
