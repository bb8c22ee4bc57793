# 64-bit ARM Linux (Debian's arm64 cross toolchain), for running the arm64
# device library's tests under qemu-aarch64, with 4 KB or 16 KB pages.
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(tavrix_triple aarch64-linux-gnu)
set(tavrix_qemu qemu-aarch64)
include(${CMAKE_CURRENT_LIST_DIR}/linux-qemu.cmake)
