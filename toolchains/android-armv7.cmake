# 32-bit ARM Android (armeabi-v7a, API level 25) with the host's clang and
# lld, for machines without an NDK. It sets what the NDK's toolchain file sets
# for this ABI: the target, Thumb-2 and the soft-float calling convention.
# The library's own hardening lives with its target (src/CMakeLists.txt), so
# that it is the same under the NDK's toolchain file. With an NDK, use its own:
#   -DCMAKE_TOOLCHAIN_FILE=<ndk>/build/cmake/android.toolchain.cmake
#   -DANDROID_ABI=armeabi-v7a -DANDROID_PLATFORM=android-25
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7-a)
set(TAVRIX_DEVICE ON)

set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_C_COMPILER_TARGET armv7a-linux-androideabi25)
set(CMAKE_CXX_COMPILER_TARGET armv7a-linux-androideabi25)
# There is no Android sysroot to link a test program against.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(abi_flags "-march=armv7-a -mthumb -mfloat-abi=softfp -mfpu=vfpv3-d16 -fPIC")
set(CMAKE_C_FLAGS_INIT "${abi_flags}")
set(CMAKE_CXX_FLAGS_INIT "${abi_flags}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-fuse-ld=lld")

# Only the compiler's own headers and our stub libraries exist for the target.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
