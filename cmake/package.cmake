# The Debian packages, made by CPack from the install rules above:
#   plotsuite      the programs, the probe, the viewers, the device modules, the manual pages
#   plotsuite-dev  the library, its headers and its CMake package, grlib(3)
# cpack -G DEB in the build folder (or the build's "package" target) writes both there.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME plotsuite)
set(CPACK_PACKAGE_VENDOR "plotsuite developers")
set(CPACK_PACKAGE_CONTACT "plotsuite developers <plotsuite@example.org>")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL programs dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME plotsuite)
set(CPACK_DEBIAN_DEV_PACKAGE_NAME plotsuite-dev)
set(CPACK_DEBIAN_DEV_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_PROGRAMS_DESCRIPTION "MS-DOS plotting programs on a small emulated PC
plotout draws a plot file on a Hercules, CGA or EGA screen, prints the screen
on an Epson-compatible dot-matrix printer and sends it as HP-GL to a pen
plotter on a serial port; rotate3d turns the points of a point file and
icosagen writes the icosahedron as one. They run on a small emulated PC whose
screen is a window, the terminal or an image, whose printer gives PNG pages,
a PDF or a job for the system's spooler, and whose serial ports reach a real
plotter or an emulated one. hpgl_probe asks a plotter who it is; escp_view and
hpgl_view draw captured printer and plotter streams.")
set(CPACK_DEBIAN_DEV_DESCRIPTION "graphics library of plotout, with its emulated PC
grlib draws monochrome lines on the Hercules, CGA and EGA cards of the
emulated PC it brings with it, prints the screen and records plot files.
This package holds the static libraries, their C++20 headers and the CMake
package: find_package(grlib) and link grlib::grlib.")
# The programs need the C library only (the C++ runtime, PNG and the serial port are
# linked in); the device and view libraries are loaded on first use, so are recommended,
# and so are the console fonts the emulated printer's text is read from.
set(CPACK_DEBIAN_PROGRAMS_PACKAGE_RECOMMENDS
    "libcairo2, libcups2, libsdl2-2.0-0, libsixel1, console-setup-linux, console-data")
# The installed archives name the PNG, zlib and serial-port archives they were built with.
set(CPACK_DEBIAN_DEV_PACKAGE_DEPENDS
    "plotsuite (= ${PROJECT_VERSION}), libpng-dev, zlib1g-dev, libserialport-dev")
set(CPACK_DEBIAN_DEV_PACKAGE_SUGGESTS "cmake, g++ (>= 4:12)")
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_BINARY_DIR}/package-options.cmake)
configure_file(${PROJECT_SOURCE_DIR}/cmake/package-options.cmake.in
               ${PROJECT_BINARY_DIR}/package-options.cmake @ONLY)

# What Debian asks of every package: its copyright and changelog in its doc folder.
string(TIMESTAMP PLOTSUITE_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${PROJECT_SOURCE_DIR}/cmake/debian/changelog.in ${PROJECT_BINARY_DIR}/debian/changelog @ONLY)
add_custom_command(OUTPUT ${PROJECT_BINARY_DIR}/debian/changelog.gz
  COMMAND gzip -9nkf ${PROJECT_BINARY_DIR}/debian/changelog
  DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog)
add_custom_target(debian_changelog ALL DEPENDS ${PROJECT_BINARY_DIR}/debian/changelog.gz)
foreach(component programs dev)
  set(pkg plotsuite)
  if(component STREQUAL "dev")
    set(pkg plotsuite-dev)
  endif()
  install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/copyright ${PROJECT_BINARY_DIR}/debian/changelog.gz
          DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/${pkg} COMPONENT ${component})
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/cmake/debian/lintian-overrides
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/lintian/overrides RENAME plotsuite
        COMPONENT programs)
include(CPack)
