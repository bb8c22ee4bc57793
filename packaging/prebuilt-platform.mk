# The platform-make prebuilt, the same as the Soong one in ../Android.bp. The
# platform strips the unstripped file for the device and keeps its symbols.
# LOCAL_PATH is the archive's root (set by Android.mk).
include $(CLEAR_VARS)
LOCAL_MODULE := libtavrix_sensor_debug
LOCAL_MODULE_CLASS := SHARED_LIBRARIES
LOCAL_MODULE_SUFFIX := .so
LOCAL_MULTILIB := 32
LOCAL_PROPRIETARY_MODULE := true
LOCAL_SRC_FILES_arm := lib/armeabi-v7a/unstripped/libtavrix_sensor_debug.so
LOCAL_STRIP_MODULE := true
LOCAL_EXPORT_C_INCLUDE_DIRS := $(LOCAL_PATH)/include
LOCAL_SHARED_LIBRARIES := libcutils
include $(BUILD_PREBUILT)
