# The prebuilt libtavrix_sensor_debug.so for ndk-build projects: add
# $(call import-module,...) or include this file, then list
# libtavrix_sensor_debug in LOCAL_SHARED_LIBRARIES.
LOCAL_PATH := $(call my-dir)

include $(CLEAR_VARS)
LOCAL_MODULE := libtavrix_sensor_debug
LOCAL_SRC_FILES := lib/$(TARGET_ARCH_ABI)/libtavrix_sensor_debug.so
LOCAL_EXPORT_C_INCLUDES := $(LOCAL_PATH)/include
include $(PREBUILT_SHARED_LIBRARY)
