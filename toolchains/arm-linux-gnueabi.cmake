# 32-bit soft-float ARM Linux (Debian's armel cross toolchain), for running
# the device library's tests under qemu-arm. The soft-float calling
# convention matches armeabi-v7a's.
set(CMAKE_SYSTEM_PROCESSOR arm)
set(tavrix_triple arm-linux-gnueabi)
set(tavrix_qemu qemu-arm)
include(${CMAKE_CURRENT_LIST_DIR}/linux-qemu.cmake)
