# The prebuilt libtavrix_sensor_debug.so for make: ndk-build app projects
# (which set NDK_ROOT) and Android 7.x and older platform trees. From Android
# 8.0 platform trees use the Soong module in ../Android.bp, so here it is
# defined only before API level 26.
LOCAL_PATH := $(patsubst %/,%,$(dir $(call my-dir)))
ifneq ($(NDK_ROOT),)
include $(LOCAL_PATH)/android/ndk-build.mk
else ifneq ($(filter 21 22 23 24 25,$(PLATFORM_SDK_VERSION)),)
include $(LOCAL_PATH)/android/platform.mk
endif
