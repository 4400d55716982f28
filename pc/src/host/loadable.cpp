#include "host/loadable.h"

#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <mutex>
#include <vector>

// Weak: a program that links none still runs, finding its modules beside it.
extern "C" __attribute__((weak)) const char plotsuite_module_dir[];

namespace pc::host {

namespace {

// Where the modules may be: beside the running program (bin/ and lib/ of one
// tree, whatever its prefix), then where the program's own link says its
// library keeps them, for a client outside the tree: a tree added with
// add_subdirectory gives its build folder's, the installed CMake package the
// prefix it is found in. The archives hold no folder of their own,
// so an installed one never points into a build tree.
std::vector<std::string> module_dirs() {
  std::vector<std::string> dirs;
  char self[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    std::string exe(self, std::size_t(n));
    dirs.push_back(exe.substr(0, exe.rfind('/') + 1) + PLOTSUITE_MODULES_FROM_BIN);
  }
  if (plotsuite_module_dir && *plotsuite_module_dir) dirs.push_back(plotsuite_module_dir);
  return dirs;
}

struct Loaded {
  void* handle = nullptr;
  std::string error;
};

void* open_module(const std::string& file, std::string& error) {
  std::string tried;
  for (const std::string& dir : module_dirs()) {
    std::string path = dir + "/" + file;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      tried += (tried.empty() ? "" : ", ") + dir;
      continue;
    }
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* why = ::dlerror();
      error = why ? why : path + ": cannot be loaded";
    }
    return handle;
  }
  error = file + " is in none of " + tried;
  return nullptr;
}

void* open_system(const std::string& file, std::string& error) {
  void* handle = ::dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = ::dlerror();
    error = why ? why : file + " cannot be loaded";
  }
  return handle;
}

}  // namespace

bool load_library(const std::string& file, Where where, std::initializer_list<Symbol> symbols,
                  std::string& error) {
  // Loaded from the program's thread and from the views' threads.
  static std::mutex lock;
  static auto* loaded = new std::map<std::string, Loaded>;  // never freed, as the libraries
  Loaded m;
  {
    std::lock_guard<std::mutex> g(lock);
    auto [it, fresh] = loaded->try_emplace(file);
    if (fresh)
      it->second.handle = where == Where::modules ? open_module(file, it->second.error)
                                                  : open_system(file, it->second.error);
    m = it->second;
  }
  for (const Symbol& s : symbols) *s.address = nullptr;
  if (!m.handle) {
    error = m.error;
    return false;
  }
  for (const Symbol& s : symbols) {
    *s.address = ::dlsym(m.handle, s.name);
    if (*s.address) continue;
    error = file + " has no " + s.name;
    for (const Symbol& t : symbols) *t.address = nullptr;
    return false;
  }
  return true;
}

void* loaded_symbol(const char* file, const char* name) {
  void* handle = ::dlopen(file, RTLD_NOW | RTLD_NOLOAD);
  if (!handle) return nullptr;
  void* address = ::dlsym(handle, name);
  ::dlclose(handle);  // only the count NOLOAD took: the library stays
  return address;
}

}  // namespace pc::host
