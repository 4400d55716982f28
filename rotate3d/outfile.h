// An output text file that is never left half-written: a regular file (or a
// new one) is written under a temporary name in its own directory and takes
// its real name only once everything was written. Devices, pipes and the like
// are written directly.
#pragma once
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <system_error>

#include "pc/console.h"
#include "pc/cp866.h"
#include "pc/machine.h"
#include "pc/textfile.h"

namespace pointio {

inline std::filesystem::path host_path(std::string_view cp866_name) {
  return std::filesystem::path(pc::cp866_to_utf8(cp866_name));
}

// Whether two names (code page 866) are one file: the same name, or the same
// file reached by other names (links, other spellings of the path).
inline bool same_file(std::string_view a, std::string_view b) {
  if (a == b) return true;
  std::error_code ec;
  return std::filesystem::equivalent(host_path(a), host_path(b), ec) && !ec;
}

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile() { discard(); }

  // name in code page 866; false when it cannot be opened.
  bool open(std::string_view name) {
    namespace fs = std::filesystem;
    std::error_code ec;
    std::string target(name);
    fs::path path = host_path(target);
    if (fs::is_symlink(fs::symlink_status(path, ec))) {
      // The file behind the link is the one to replace; the link stays.
      fs::path real = fs::canonical(path, ec);
      std::string back = ec ? std::string() : pc::utf8_to_cp866(real.string());
      if (ec || pc::cp866_to_utf8(back) != real.string()) return open_directly(target);
      target = back;
      path = real;
    }
    fs::file_status status = fs::status(path, ec);
    if (fs::exists(status) && !fs::is_regular_file(status)) return open_directly(target);
    // A file the user may not write is not replaced behind its back. Opening
    // for appending tests that without changing it.
    if (fs::exists(status)) {
      std::FILE* probe = std::fopen(path.c_str(), "a");
      if (!probe) return false;
      std::fclose(probe);
    }

    std::size_t slash = target.rfind('/');
    std::string dir = slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    std::random_device random;
    for (int attempt = 0; attempt < 16; ++attempt) {
      char tail[32];
      std::snprintf(tail, sizeof tail, "~%08x.tmp", unsigned(random()));
      std::string temp = dir + tail;
      if (fs::exists(fs::symlink_status(host_path(temp), ec))) continue;
      file_ = pc::dos::fopen(temp.c_str(), "w");
      if (!file_) break;
      temp_ = temp;
      target_ = target;
      // A signal that ends the program takes the temporary file with it.
      on_signal_ = pc::remove_on_signal(host_path(temp_).string());
      if (fs::exists(status)) fs::permissions(host_path(temp_), status.permissions(), ec);
      return true;
    }
    // No temporary file beside it (a directory we may not write to): a file
    // that exists and may be written is then written in place.
    if (fs::exists(status)) return open_directly(target);
    return false;
  }

  std::FILE* stream() const { return file_; }

  // Writes out and closes the file and gives it its name; false when any write
  // failed, and then the file behind the name is as it was before.
  bool commit() {
    if (!file_) return false;
    bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
    ok = std::fclose(file_) == 0 && ok;
    file_ = nullptr;
    if (!temp_.empty()) {
      std::error_code ec;
      if (ok) std::filesystem::rename(host_path(temp_), host_path(target_), ec);
      if (!ok || ec) {
        ok = false;
        std::filesystem::remove(host_path(temp_), ec);
      }
      pc::forget_on_signal(on_signal_);
      temp_.clear();
    }
    return ok;
  }

  // Gives up: the temporary file goes away, the named file stays as it was.
  void discard() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    if (!temp_.empty()) {
      std::error_code ec;
      std::filesystem::remove(host_path(temp_), ec);
      pc::forget_on_signal(on_signal_);
      temp_.clear();
    }
  }

 private:
  bool open_directly(const std::string& name) {
    file_ = pc::dos::fopen(name.c_str(), "w");
    return file_ != nullptr;
  }

  std::FILE* file_ = nullptr;
  std::string temp_;    // code page 866; empty when written directly
  std::string target_;  // code page 866
  int on_signal_ = -1;
};

// The one output file of a program: a Ctrl-Break or a failure gives it up,
// so that no temporary file stays behind and the named file is as it was.
inline OutputFile output;

inline int discard_output_on_break() {
  output.discard();
  return 0;
}

[[noreturn]] inline void fail_discarding_output(const char* message) {
  output.discard();
  pc::dos::printf("%s", message);
  pc::dos::exit(1);
}

}  // namespace pointio
