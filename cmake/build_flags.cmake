# Warnings, sanitizers and coverage counters for everything built here, without touching global flags.
add_library(tavrix_build_flags INTERFACE)
target_compile_options(tavrix_build_flags INTERFACE -Wall -Wextra -Wpedantic -Wshadow -Wconversion
                       -Wsign-conversion $<$<BOOL:${TAVRIX_WERROR}>:-Werror>)
if(TAVRIX_SANITIZE)
  target_compile_options(tavrix_build_flags INTERFACE -fsanitize=${TAVRIX_SANITIZE} -fno-omit-frame-pointer
                         -fno-sanitize-recover=all)
  target_link_options(tavrix_build_flags INTERFACE -fsanitize=${TAVRIX_SANITIZE})
endif()
# Coverage counters (gcc's, read by gcov): updated atomically, since the
# thread tests run the library in many threads at once.
if(TAVRIX_COVERAGE)
  target_compile_options(tavrix_build_flags INTERFACE --coverage -fprofile-update=atomic)
  target_link_options(tavrix_build_flags INTERFACE --coverage)
endif()
