# 32-bit ARM Android (armeabi-v7a, API level 25): Thumb-2 and the soft-float
# calling convention, as the NDK sets them for this ABI. The FPU is the
# ABI's baseline, VFPv3-D16 without NEON, which every armeabi-v7a device
# has; the NDK (r26b and r27, as a user's runs of them showed) builds this
# ABI with NEON instead. With an NDK, use its own toolchain file instead:
#   -DCMAKE_TOOLCHAIN_FILE=<ndk>/build/cmake/android.toolchain.cmake
#   -DANDROID_ABI=armeabi-v7a -DANDROID_PLATFORM=android-25
set(CMAKE_SYSTEM_PROCESSOR armv7-a)
set(tavrix_target armv7a-linux-androideabi25)
set(tavrix_abi_flags "-march=armv7-a -mthumb -mfloat-abi=softfp -mfpu=vfpv3-d16 -fPIC")
include(${CMAKE_CURRENT_LIST_DIR}/android-clang.cmake)
