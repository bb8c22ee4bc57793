# For platform trees that still build with make; the same module as Android.bp.
LOCAL_PATH := $(call my-dir)

include $(CLEAR_VARS)
LOCAL_MODULE := libtavrix_sensor_debug
LOCAL_MULTILIB := 32
LOCAL_SRC_FILES := src/tavrix_sensor_debug.cpp
LOCAL_C_INCLUDES := $(LOCAL_PATH)/include
LOCAL_EXPORT_C_INCLUDE_DIRS := $(LOCAL_PATH)/include
LOCAL_SHARED_LIBRARIES := libcutils
LOCAL_CXX_STL := none
LOCAL_NO_CRT := true
LOCAL_CFLAGS := -Wall -Wextra -Werror -Oz -fomit-frame-pointer -fvisibility=hidden \
    -fno-exceptions -fno-rtti -fstack-protector-strong
LOCAL_CPPFLAGS := -std=c++17
LOCAL_LDFLAGS := -Wl,--version-script,$(LOCAL_PATH)/src/tavrix_sensor_debug.map \
    -Wl,--no-undefined -Wl,-z,relro -Wl,-z,now -Wl,-z,noexecstack
include $(BUILD_SHARED_LIBRARY)
