# Asks a plotter on a serial port for its identity, status, limits and buffer: hpgl_probe [--wake | --diagnose] [PORT [BAUD]]
add_executable(hpgl_probe ${CMAKE_CURRENT_LIST_DIR}/hpgl_probe.cpp)
# plotout's stored line (plotout/plconfig.h) is the probe's default.
# Device bytes are shown as the machine's reports show them (host/shown.h).
target_link_libraries(hpgl_probe PRIVATE pc pc_host plotout_plconfig)
