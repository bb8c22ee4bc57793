# The prebuilt for ndk-build app projects: list libtavrix_sensor_debug in
# LOCAL_SHARED_LIBRARIES, and import this after your own modules, since
# LOCAL_PATH is the archive's root here (set by Android.mk). ndk-build strips
# the file it installs (--strip-unneeded); the unstripped file has no
# .comment, so that this gives the shipped file's bytes.
# TAVRIX_LIB is the folder of the build to ship: lib (the default names) or
# lib-persist.vendor.camera (the vendor names); set it before the import.
TAVRIX_LIB ?= lib
include $(CLEAR_VARS)
LOCAL_MODULE := libtavrix_sensor_debug
LOCAL_SRC_FILES := $(TAVRIX_LIB)/$(TARGET_ARCH_ABI)/unstripped/libtavrix_sensor_debug.so
LOCAL_EXPORT_C_INCLUDES := $(LOCAL_PATH)/include
include $(PREBUILT_SHARED_LIBRARY)
