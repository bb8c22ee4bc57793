# 32-bit ARM Android (armeabi-v7a, API level 25) with the host's clang and
# lld, for machines without an NDK. The flags are those an NDK release build
# gives a shared library. With an NDK, use its own toolchain file instead:
#   -DCMAKE_TOOLCHAIN_FILE=<ndk>/build/cmake/android.toolchain.cmake
#   -DANDROID_ABI=armeabi-v7a -DANDROID_PLATFORM=android-25
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR armv7-a)
set(TAVRIX_DEVICE ON)

set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET armv7a-linux-androideabi25)
set(CMAKE_CXX_COMPILER_TARGET armv7a-linux-androideabi25)
# There is no Android sysroot to link a test program against.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# Thumb-2 with the soft-float calling convention, as armeabi-v7a specifies.
set(device_flags "-march=armv7-a -mthumb -mfloat-abi=softfp -mfpu=vfpv3-d16 -fPIC -ffunction-sections -fdata-sections -fstack-protector-strong -fno-exceptions -fno-rtti -g")
set(CMAKE_C_FLAGS_INIT "${device_flags}")
set(CMAKE_CXX_FLAGS_INIT "${device_flags}")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-fuse-ld=lld -Wl,--build-id=sha1 -Wl,--no-undefined -Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack -Wl,--gc-sections -Wl,--hash-style=gnu")

# Only the compiler's own headers and our stub libraries exist for the target.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
