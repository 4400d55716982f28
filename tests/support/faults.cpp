#include "faults.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

namespace testing_support::faults {

namespace fs = std::filesystem;

std::string long_plot(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) {
    char b[64];
    std::snprintf(b, sizeof b, "%d.%02d %d.5 %d\n", i % 9, i % 100, i % 6, i % 3 ? 1 : 0);
    s += b;
  }
  return s;
}

std::string point_file(int n) {
  std::string s;
  for (int i = 1; i <= n; ++i) s += std::to_string(i) + " 1.5 -2.25 3\n";
  return s + "tail text\n";
}

std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> m;
  for (auto& e : fs::directory_iterator(dir)) {
    std::string name = e.path().filename().string();
    if (e.is_symlink())
      m[name] = "-> " + fs::read_symlink(e.path()).string();
    else if (e.is_directory())
      m[name] = "<dir>";
    else if (!e.is_regular_file())
      m[name] = "<special>";
    else
      m[name] = read_file(e.path().string());
  }
  return m;
}

std::vector<std::string> names(const std::map<std::string, std::string>& m) {
  std::vector<std::string> v;
  for (auto& [k, _] : m) v.push_back(k);
  return v;
}

RunResult run_user(const std::string& program, RunOptions o) {
  if (!root()) return run(program, o);
  o.args.insert(o.args.begin(),
                {"--reuid=65534", "--regid=65534", "--clear-groups", bin_path(program)});
  return run("/usr/bin/setpriv", o);
}

std::string user_dir(const std::string& tag, bool writable) {
  std::string d = temp_dir(tag);
  chmod(d.c_str(), 0755);
  if (writable && root()) {
    EXPECT_EQ(chown(d.c_str(), 65534, 65534), 0);
  }
  if (writable && !root()) chmod(d.c_str(), 0755);
  if (!writable && !root()) chmod(d.c_str(), 0555);
  return d;
}

TermRun run_term(const std::string& program, const std::string& cwd,
                 const std::map<std::string, std::string>& env, const std::vector<Step>& steps,
                 double timeout) {
  return testing_support::run_pty(program, {}, steps, env, timeout, cwd);
}

bool alt_screen_left(const std::string& screen) {
  std::size_t in = screen.rfind(enter_alt);
  if (in == std::string::npos) return true;
  std::size_t out = screen.rfind(leave_alt);
  return out != std::string::npos && out > in;
}

}  // namespace testing_support::faults
