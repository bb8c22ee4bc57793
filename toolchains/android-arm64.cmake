# 64-bit ARM Android (arm64-v8a, API level 25), as the NDK sets it for this
# ABI. The 16 KB page alignment is the library's own (src/CMakeLists.txt),
# so that the NDK's toolchain file gets it too:
#   -DCMAKE_TOOLCHAIN_FILE=<ndk>/build/cmake/android.toolchain.cmake
#   -DANDROID_ABI=arm64-v8a -DANDROID_PLATFORM=android-25
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(tavrix_target aarch64-linux-android25)
set(tavrix_abi_flags "-fPIC")
include(${CMAKE_CURRENT_LIST_DIR}/android-clang.cmake)
