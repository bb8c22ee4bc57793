# The prebuilt for ndk-build app projects: list libtavrix_sensor_debug in
# LOCAL_SHARED_LIBRARIES. ndk-build strips the file it installs.
# LOCAL_PATH is the archive's root (set by Android.mk).
include $(CLEAR_VARS)
LOCAL_MODULE := libtavrix_sensor_debug
LOCAL_SRC_FILES := lib/$(TARGET_ARCH_ABI)/unstripped/libtavrix_sensor_debug.so
LOCAL_EXPORT_C_INCLUDES := $(LOCAL_PATH)/include
include $(PREBUILT_SHARED_LIBRARY)
