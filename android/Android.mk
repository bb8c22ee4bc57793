# Android 7.x and older platform trees build with make and read this file;
# from Android 8.0 Soong builds the same module from ../Android.bp, so here it
# is defined only before API level 26.
ifneq ($(filter 21 22 23 24 25,$(PLATFORM_SDK_VERSION)),)
LOCAL_PATH := $(patsubst %/,%,$(dir $(call my-dir)))
include $(LOCAL_PATH)/android/platform.mk
endif
