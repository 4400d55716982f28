# Tells a grlib client where the library's device modules are: a source, added
# to what the client compiles, that defines the folder for the loader (weakly,
# so that several parts of one program may each bring it).
function(grlib_module_folder target folder)
  string(MD5 key "${folder}")
  set(file "${CMAKE_CURRENT_BINARY_DIR}/grlib-modules-${key}.cpp")
  string(REPLACE "\\" "\\\\" text "${folder}")
  string(REPLACE "\"" "\\\"" text "${text}")
  file(CONFIGURE OUTPUT "${file}" CONTENT
       "// Where grlib's device modules are, for the loader of the emulated PC.\nextern \"C\" __attribute__((weak)) const char plotsuite_module_dir[] = \"${text}\";\n")
  get_target_property(sources ${target} INTERFACE_SOURCES)
  if(NOT "${file}" IN_LIST sources)
    set_property(TARGET ${target} APPEND PROPERTY INTERFACE_SOURCES "$<BUILD_INTERFACE:${file}>")
  endif()
endfunction()
