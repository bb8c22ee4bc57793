# tavrix_find_tool(VAR PACKAGE NAME...): find_program, stopping the
# configuration where the tool is missing with the Debian package that
# brings it. With FOR_TESTS, the message adds that a build without the
# tests needs no such tool.
function(tavrix_find_tool var package)
  cmake_parse_arguments(PARSE_ARGV 2 arg "FOR_TESTS" "" "HINTS")
  find_program(${var} NAMES ${arg_UNPARSED_ARGUMENTS} HINTS ${arg_HINTS})
  if(NOT ${var})
    list(GET arg_UNPARSED_ARGUMENTS 0 tool)
    set(how "")
    if(arg_FOR_TESTS)
      set(how " The tests need it; -DTAVRIX_TESTS=OFF builds the libraries without it.")
    endif()
    message(FATAL_ERROR "${tool} not found: install the Debian package ${package} "
                        "(apt-get install ${package}).${how}")
  endif()
endfunction()

# tavrix_find_package(NAME PACKAGE): find_package(NAME CONFIG) for a test
# dependency, likewise naming its Debian package where it is missing.
macro(tavrix_find_package name package)
  find_package(${name} QUIET)
  if(NOT ${name}_FOUND)
    message(FATAL_ERROR "${name} not found: install the Debian package ${package} (apt-get install ${package}). "
                        "The tests need it; -DTAVRIX_TESTS=OFF builds the libraries without it.")
  endif()
endmacro()
