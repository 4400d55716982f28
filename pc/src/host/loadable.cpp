#include "host/loadable.h"

#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>
#include <mutex>
#include <utility>
#include <vector>

// Weak: a program that links none uses the folders the build knows.
extern "C" __attribute__((weak)) const char plotsuite_module_dir[];

namespace pc::host {

namespace {

std::string real_path(const std::string& path) {
  char real[PATH_MAX];
  return ::realpath(path.c_str(), real) ? std::string(real) : std::string();
}

// The folders the modules may come from, all known when the program was built,
// none found from where the program happens to be (a folder beside a copy of it
// may be anybody's): the build tree's, for a program in the build's bin/; else
// the one the program's link names (a client: its build tree's or its installed
// package's, see cmake/grlibModules.cmake); else an install prefix's, only that
// one for a program in the prefix's bin/.
std::vector<std::string> module_dirs() {
  const std::string exe = real_path("/proc/self/exe");
  const std::string bin = exe.substr(0, exe.rfind('/'));
  if (!exe.empty() && bin == PLOTSUITE_BUILD_BIN)
    return {std::string(PLOTSUITE_BUILD_BIN) + "/" + PLOTSUITE_MODULES_FROM_BIN};
  if (plotsuite_module_dir && *plotsuite_module_dir) return {plotsuite_module_dir};
  const std::pair<const char*, const char*> prefixes[] = PLOTSUITE_INSTALLED;
  std::vector<std::string> dirs;
  for (auto [prefix_bin, modules] : prefixes) {
    if (bin == prefix_bin) return {modules};
    if (std::find(dirs.begin(), dirs.end(), modules) == dirs.end()) dirs.push_back(modules);
  }
  return dirs;
}

// Why the module at `real` (a path without links) is not to be loaded: empty
// when it and every folder above it are root's or this user's and nobody else
// can write them. A folder above the module's own that others can write is let
// be only when it is sticky (as /tmp) and the entry in it is closed to others:
// none but that entry's owner or the folder's may rename or remove it.
std::string unsafe(const std::string& real) {
  const uid_t me = ::geteuid();
  const std::string module_dir = real.substr(0, real.rfind('/'));
  std::string path = real;
  for (bool below = false, entry_open = false;; below = true) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return path + ": " + std::strerror(errno);
    if (st.st_uid != 0 && st.st_uid != me) return path + " is another user's";
    const bool open = st.st_mode & (S_IWGRP | S_IWOTH);
    const bool sticky = S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX);
    if (open && !(sticky && below && path != module_dir && !entry_open))
      return "others can write to " + path;
    if (path == "/") return {};
    entry_open = open;
    const std::size_t slash = path.rfind('/');
    path = slash == 0 ? "/" : path.substr(0, slash);
  }
}

struct Loaded {
  void* handle = nullptr;
  std::string error;
};

void* open_module(const std::string& file, std::string& error) {
  std::string tried;
  for (const std::string& dir : module_dirs()) {
    errno = 0;
    const std::string real = real_path(dir + "/" + file);
    if (real.empty() && errno != ENOENT && errno != ENOTDIR) {
      error = file + " is not loaded from " + dir + ": " + std::strerror(errno);
      return nullptr;
    }
    if (real.empty()) {
      tried += (tried.empty() ? "" : ", ") + dir;
      continue;
    }
    // The first folder that has it decides: one refused is said, not passed over.
    std::string why = unsafe(real);
    if (!why.empty()) {
      error = file + " is not loaded from " + dir + ": " + why;
      return nullptr;
    }
    void* handle = ::dlopen(real.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
      const char* dl = ::dlerror();
      error = dl ? dl : real + ": cannot be loaded";
    }
    return handle;
  }
  error = file + " is in none of " + tried;
  return nullptr;
}

// By the soname alone (never a path): the system's own search, which only the
// user's environment and the system's folders steer.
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
