# Draws an HP-GL file as the emulated plotter draws it: hpgl_view [--model WORD] [--paper WORD] capture.hpgl out.svg
add_executable(hpgl_view ${CMAKE_CURRENT_LIST_DIR}/hpgl_view.cpp)
# The model and the SVG end its drawing goes to.
target_link_libraries(hpgl_view PRIVATE pc_sinks)
# --version says the suite's.
target_compile_definitions(hpgl_view PRIVATE PLOTSUITE_VERSION="${PROJECT_VERSION}")
