# The platform-make module, the same as the Soong one in ../Android.bp: built
# for each architecture the device has (no LOCAL_MULTILIB), 16 KB-aligned on
# both. LOCAL_PATH is the source root (set by Android.mk).
include $(CLEAR_VARS)
LOCAL_MODULE := libtavrix_sensor_debug
LOCAL_PROPRIETARY_MODULE := true
LOCAL_SRC_FILES := src/tavrix_sensor_debug.cpp
LOCAL_EXPORT_C_INCLUDE_DIRS := $(LOCAL_PATH)/include
LOCAL_SHARED_LIBRARIES := libcutils
LOCAL_SYSTEM_SHARED_LIBRARIES := libc
LOCAL_CXX_STL := none
LOCAL_NO_CRT := true
LOCAL_CFLAGS := -Wall -Wextra -Werror -Oz -fomit-frame-pointer -fvisibility=hidden \
    -fno-exceptions -fno-rtti -funwind-tables -fstack-protector-strong
LOCAL_LDFLAGS := -Wl,--version-script,$(LOCAL_PATH)/src/tavrix_sensor_debug.map \
    -Wl,--no-undefined -Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack -Wl,-z,max-page-size=16384
include $(BUILD_SHARED_LIBRARY)
