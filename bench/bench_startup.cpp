// Start-up: each program run with standard input at its end (no answers), in
// a scratch folder, against an empty C++ program built the same way. Best and
// median wall time over many runs, taken in turns; the difference is what a
// program costs before it can ask its first question.
//
// bench_startup <work folder> <empty> <program>...
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "measure.h"

namespace {

double run_once(const std::string& program, const std::string& dir) {
  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) >= 126) {
    std::fprintf(stderr, "%s could not be run\n", program.c_str());
    std::exit(2);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s <work folder> <empty> <program>...\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  mkdir(dir.c_str(), 0755);
  std::vector<std::string> programs(std::size_t(argc - 2));
  if (!bench::full_paths(argv + 2, argc - 2, programs.data())) return 2;
  std::vector<std::vector<double>> times(programs.size());
  const int runs = 300;
  for (int i = 0; i < runs; ++i)
    for (std::size_t p = 0; p < programs.size(); ++p)
      times[p].push_back(run_once(programs[p], dir));
  std::remove((dir + "/icosa.dat").c_str());
  rmdir(dir.c_str());
  std::printf(
      "| program | best | median | best - empty | median - empty |\n|---|---:|---:|---:|---:|\n");
  double best0 = 0, median0 = 0;
  bool within = true;
  for (std::size_t p = 0; p < programs.size(); ++p) {
    std::sort(times[p].begin(), times[p].end());
    const double best = times[p][0], median = times[p][times[p].size() / 2];
    if (p == 0) best0 = best, median0 = median;
    const std::string name = programs[p].substr(programs[p].rfind('/') + 1);
    std::printf("| %s | %.3f ms | %.3f ms | %+.3f ms | %+.3f ms |\n", name.c_str(), best * 1e3,
                median * 1e3, (best - best0) * 1e3, (median - median0) * 1e3);
    within = within && median - median0 <= 1e-3;
  }
  std::printf("\nstart-up within 1 ms of the empty program (median): %s\n", within ? "yes" : "NO");
  return 0;
}
