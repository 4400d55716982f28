# Renders a captured HP-GL stream as the emulated plotter draws it: hpgl_view capture.hpgl out.svg
add_executable(hpgl_view ${CMAKE_CURRENT_LIST_DIR}/hpgl_view.cpp)
# The model and the SVG end its drawing goes to.
target_link_libraries(hpgl_view PRIVATE pc_sinks)
