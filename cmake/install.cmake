# Installs grlib with the emulated PC it runs on, for find_package(grlib).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)
# The library is the "dev" part of the install, the programs and modules the "programs" part
# (one Debian package each).
install(TARGETS pc pc_host pc_models pc_sinks pc_png pc_serialport grlib EXPORT grlibTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/plotsuite)
# The headers in the project's own folder; a client of the CMake package still
# writes #include <grlib/grlib.h>.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/pc/include/pc ${PROJECT_SOURCE_DIR}/grlib/include/grlib
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/plotsuite COMPONENT dev)
install(EXPORT grlibTargets NAMESPACE grlib:: DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/grlib
        COMPONENT dev)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/grlibConfig.cmake.in
  ${PROJECT_BINARY_DIR}/grlibConfig.cmake INSTALL_DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/grlib
  PATH_VARS PLOTSUITE_MODULE_DIR)
write_basic_package_version_file(${PROJECT_BINARY_DIR}/grlibConfigVersion.cmake
  COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/grlibConfig.cmake ${PROJECT_BINARY_DIR}/grlibConfigVersion.cmake
              ${PROJECT_SOURCE_DIR}/cmake/grlibModules.cmake
        DESTINATION ${CMAKE_INSTALL_LIBDIR}/cmake/grlib COMPONENT dev)

# The programs and the viewers of device streams, where the tree builds them.
foreach(prog plotout rotate3d icosagen escp_view hpgl_view hpgl_probe)
  if(TARGET ${prog})
    install(TARGETS ${prog} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT programs)
  endif()
endforeach()

# The manual's long form, beside the pages.
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT programs)


include(cmake/package.cmake)
