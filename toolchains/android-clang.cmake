# What both Android toolchain files share: the host's clang 14 and lld for
# an Android target, for machines without an NDK. The including file sets
# CMAKE_SYSTEM_PROCESSOR, tavrix_target (the clang target triple, API level
# included) and tavrix_abi_flags, as the NDK's toolchain file does per ABI.
# The library's own flags live with its target (src/CMakeLists.txt), so
# that they are the same under the NDK's toolchain file.
set(CMAKE_SYSTEM_NAME Linux)
set(TAVRIX_DEVICE ON)

set(CMAKE_C_COMPILER clang-14)
set(CMAKE_CXX_COMPILER clang++-14)
set(CMAKE_C_COMPILER_TARGET ${tavrix_target})
set(CMAKE_CXX_COMPILER_TARGET ${tavrix_target})
# There is no Android sysroot to link a test program against.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

set(CMAKE_C_FLAGS_INIT "${tavrix_abi_flags}")
set(CMAKE_CXX_FLAGS_INIT "${tavrix_abi_flags}")
# lld, ahead of the user's own link flags (the cache entry) rather than as
# their _INIT value, which a user's -DCMAKE_SHARED_LINKER_FLAGS replaces:
# the host's default linker cannot link for Android. The NDK's legacy
# toolchain file sets its linker flags the same way.
set(CMAKE_SHARED_LINKER_FLAGS "-fuse-ld=lld ${CMAKE_SHARED_LINKER_FLAGS}")

# Only the compiler's own headers and our stub libraries exist for the target.
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
