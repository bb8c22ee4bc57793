# The platform-make prebuilt, the same as the Soong one in ../Android.bp: for
# both architectures of a 64-bit device, the first only otherwise. It
# installs the stripped file as it is. LOCAL_PATH is the archive's root (set
# by Android.mk).
include $(CLEAR_VARS)
LOCAL_MODULE := libtavrix_sensor_debug
LOCAL_MODULE_CLASS := SHARED_LIBRARIES
LOCAL_MODULE_SUFFIX := .so
LOCAL_MULTILIB := both
LOCAL_PROPRIETARY_MODULE := true
LOCAL_SRC_FILES_arm := lib/armeabi-v7a/libtavrix_sensor_debug.so
LOCAL_SRC_FILES_arm64 := lib/arm64-v8a/libtavrix_sensor_debug.so
LOCAL_STRIP_MODULE := false
LOCAL_EXPORT_C_INCLUDE_DIRS := $(LOCAL_PATH)/include
LOCAL_SHARED_LIBRARIES := libcutils
LOCAL_SYSTEM_SHARED_LIBRARIES := libc
LOCAL_CXX_STL := none
include $(BUILD_PREBUILT)
