# The prebuilt archive for integrators, from the device build:
#   cmake --build --preset android-armv7 --target device_package
set(device_package_name tavrix_sensor_debug-${PROJECT_VERSION}-armeabi-v7a)
set(device_package_file ${PROJECT_BINARY_DIR}/${device_package_name}.tar.gz)
add_custom_target(device_package
                  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DBUILD_DIR=${PROJECT_BINARY_DIR}
                          -DNAME=${device_package_name} -DVERSION=${PROJECT_VERSION}
                          -P ${CMAKE_CURRENT_LIST_DIR}/make_device_package.cmake
                  DEPENDS sensor_debug VERBATIM)
