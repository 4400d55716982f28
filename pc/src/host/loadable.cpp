#include "host/loadable.h"

#include <dlfcn.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <vector>

namespace pc::host {

namespace {

// Where the modules may be: beside the running program, then where this
// build puts them and where it installs them (for programs of other folders
// that link the library).
std::vector<std::string> module_dirs() {
  std::vector<std::string> dirs;
  char self[PATH_MAX];
  ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n > 0) {
    std::string exe(self, std::size_t(n));
    dirs.push_back(exe.substr(0, exe.rfind('/') + 1) + PLOTSUITE_MODULES_FROM_BIN);
  }
  dirs.push_back(PLOTSUITE_BUILD_MODULES);
  dirs.push_back(PLOTSUITE_INSTALL_MODULES);
  return dirs;
}

struct Loaded {
  void* handle = nullptr;
  std::string error;
};

}  // namespace

void* module_entry(const std::string& file, const char* entry, std::string& error) {
  // Never unloaded: devices still use them while the machine powers off.
  static auto* loaded = new std::map<std::string, Loaded>;
  auto [it, fresh] = loaded->try_emplace(file);
  Loaded& m = it->second;
  if (fresh) {
    std::string tried;
    for (const std::string& dir : module_dirs()) {
      std::string path = dir + "/" + file;
      struct stat st {};
      if (::stat(path.c_str(), &st) != 0) {
        tried += (tried.empty() ? "" : ", ") + dir;
        continue;
      }
      m.handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
      if (!m.handle) {
        const char* why = ::dlerror();
        m.error = why ? why : path + ": cannot be loaded";
      }
      break;
    }
    if (!m.handle && m.error.empty()) m.error = file + " is in none of " + tried;
  }
  if (!m.handle) {
    error = m.error;
    return nullptr;
  }
  void* address = ::dlsym(m.handle, entry);
  if (!address) error = file + ": no " + entry;
  return address;
}

}  // namespace pc::host
