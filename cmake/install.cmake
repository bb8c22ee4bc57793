# Install rules of the host build: both libraries, their headers, the tool, a
# CMake package and a pkg-config file. Installed trees are relocatable: each
# file finds the others from its own place.
include(CMakePackageConfigHelpers)
set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/tavrix_sensor_debug)

set_target_properties(sensor_debug PROPERTIES INSTALL_RPATH $ORIGIN) # finds the store beside it
install(TARGETS sensor_debug properties EXPORT tavrix_sensor_debug_targets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} PUBLIC_HEADER DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
if(TARGET sensor-debug-level)
  set_target_properties(sensor-debug-level PROPERTIES INSTALL_RPATH $ORIGIN/../${CMAKE_INSTALL_LIBDIR})
  install(TARGETS sensor-debug-level RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()

install(EXPORT tavrix_sensor_debug_targets NAMESPACE tavrix:: DESTINATION ${package_dir}
        FILE tavrix_sensor_debug-targets.cmake)
configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/tavrix_sensor_debugConfig.cmake.in
                              tavrix_sensor_debugConfig.cmake INSTALL_DESTINATION ${package_dir})
write_basic_package_version_file(tavrix_sensor_debugConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/tavrix_sensor_debugConfig.cmake
              ${PROJECT_BINARY_DIR}/tavrix_sensor_debugConfigVersion.cmake DESTINATION ${package_dir})

file(RELATIVE_PATH pc_prefix_from_pcfiledir /prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig /prefix)
string(REGEX REPLACE "/$" "" pc_prefix_from_pcfiledir ${pc_prefix_from_pcfiledir})
configure_file(${CMAKE_CURRENT_LIST_DIR}/tavrix_sensor_debug.pc.in tavrix_sensor_debug.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tavrix_sensor_debug.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
