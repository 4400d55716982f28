// Libraries are loaded the first time the part that needs them is used, so
// that a program pays nothing for a device or a view it never uses: system
// libraries (SDL, libsixel) by their soname, and the device libraries (PDF,
// the print spooler) each through a small module of ours, kept in
// lib/plotsuite: the build tree's for a program in its bin/, the one a
// client's link names (cmake/grlibModules.cmake), else the install prefix's.
// A module is loaded only when nobody but root and the running user can write
// it or any folder above it. One loader for all of them.
#pragma once
#include <initializer_list>
#include <string>

namespace pc::host {

// A function looked up by name: where its address goes.
struct Symbol {
  const char* name;
  void** address;
};

// Functions that a library with its own type for each one fills in, as
//   host::symbol("SDL_Init", sdl.SDL_Init)
template <class F>
Symbol symbol(const char* name, F*& function) {
  return Symbol{name, reinterpret_cast<void**>(&function)};
}

enum class Where {
  system,   // a library of the system, by its soname
  modules,  // one of our modules, in the folders where the programs keep them
};

// Loads `file` (once a run; it is never unloaded, since devices and the threads of
// the views use it to the end) and fills in every symbol. False, with the reason
// in `error`, when the file cannot be loaded or lacks one of them; the symbols
// are then all null.
bool load_library(const std::string& file, Where where, std::initializer_list<Symbol> symbols,
                  std::string& error);

// The table of functions that one of our modules offers through its one entry
// (a function returning it), when the table is of `version`; null with the
// reason otherwise.
template <class Api>
const Api* module_api(const char* file, const char* entry_name, int version, std::string& error) {
  const Api* (*entry)() = nullptr;
  if (!load_library(file, Where::modules, {symbol(entry_name, entry)}, error)) return nullptr;
  const Api* api = entry();
  if (!api || api->version != version) {
    error = std::string(file) + " is of another version";
    return nullptr;
  }
  return api;
}

// The address of `name` in `file` when the process has loaded that library
// already (null otherwise): for a library that another one brought in.
void* loaded_symbol(const char* file, const char* name);

}  // namespace pc::host
