# Renders a captured printer stream as the emulated Epson printer prints it:
# escp_view capture.prn page.png (pages page.png, page-2.png, ...)
add_executable(escp_view ${CMAKE_CURRENT_LIST_DIR}/escp_view.cpp)
# The model and the ends its pages go to: PNG files or one PDF.
target_link_libraries(escp_view PRIVATE pc_sinks)
# --version says the suite's.
target_compile_definitions(escp_view PRIVATE PLOTSUITE_VERSION="${PROJECT_VERSION}")
