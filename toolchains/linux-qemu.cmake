# What both ARM Linux toolchain files share: Debian's cross compiler for
# tavrix_triple, with ctest running every test program through qemu-user,
# which finds the target's C library under the sysroot. The including file
# sets CMAKE_SYSTEM_PROCESSOR, tavrix_triple and tavrix_qemu.
set(CMAKE_SYSTEM_NAME Linux)

set(CMAKE_C_COMPILER ${tavrix_triple}-gcc)
set(CMAKE_CXX_COMPILER ${tavrix_triple}-g++)
set(tavrix_sysroot /usr/${tavrix_triple})
set(CMAKE_FIND_ROOT_PATH ${tavrix_sysroot})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# TAVRIX_QEMU_PAGE_SIZE, where set, is the page size qemu gives the program
# (qemu's -p), so that the loader applies that page size's rules.
include(${CMAKE_CURRENT_LIST_DIR}/../cmake/find_tool.cmake)
tavrix_find_tool(TAVRIX_QEMU qemu-user ${tavrix_qemu})
set(CMAKE_CROSSCOMPILING_EMULATOR ${TAVRIX_QEMU} -L ${tavrix_sysroot})
if(TAVRIX_QEMU_PAGE_SIZE)
  list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -p ${TAVRIX_QEMU_PAGE_SIZE})
endif()
