// Console and text-file calls named on the command line, for the console tests.
//   word | int | float | char | key | keyecho | waiting | file NAME | write NAME TEXT | say TEXT
//   open NAME | put TEXT | close | abandon (one file kept open for writing) | exit N
//   break (as Ctrl-Break) | peak (the peak resident memory of this program, in kB)
//   abort
#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>

#include "pc/console.h"
#include "pc/textfile.h"

int main(int argc, char** argv) {
  std::FILE* open_file = nullptr;
  for (int i = 1; i < argc; ++i) {
    std::string c = argv[i];
    if (c == "word") {
      char* w = nullptr;
      int n = pc::dos::scanf("%ms", &w);
      std::string hex;
      for (const char* p = w; p && *p; ++p) {
        char b[4];
        std::snprintf(b, sizeof b, "%02X", static_cast<unsigned char>(*p));
        hex += b;
      }
      pc::dos::printf("word %d %s\n", n, hex.c_str());
      std::free(w);
    } else if (c == "int") {
      int v = -999;
      int n = pc::dos::scanf("%d", &v);
      pc::dos::printf("int %d %d\n", n, v);
    } else if (c == "float") {
      float v = -999;
      int n = pc::dos::scanf("%f", &v);
      pc::dos::printf("float %d %g\n", n, double(v));
    } else if (c == "char") {
      pc::dos::printf("char %d\n", pc::dos::getchar());
    } else if (c == "key") {
      pc::dos::printf("key %d\n", pc::dos::read_key());
    } else if (c == "keyecho") {
      int k = pc::dos::read_key_echo();
      pc::dos::printf(" key %d\n", k);
    } else if (c == "waiting") {
      pc::dos::printf("waiting %d\n", int(pc::dos::key_waiting()));
    } else if (c == "file") {
      std::FILE* f = pc::dos::fopen(argv[++i], "r");
      if (!f) {
        pc::dos::printf("cannot open\n");
        continue;
      }
      std::string s;
      for (int ch; (ch = std::fgetc(f)) != EOF;) s += char(ch);
      std::fclose(f);
      pc::dos::printf("file [%s]\n", s.c_str());
    } else if (c == "write") {
      std::FILE* f = pc::dos::fopen(argv[i + 1], "w");
      std::fputs(argv[i + 2], f);
      std::fclose(f);
      i += 2;
    } else if (c == "open") {
      open_file = pc::dos::fopen(argv[++i], "w");
      pc::dos::printf("%s\n", open_file ? "opened" : "cannot open");
    } else if (c == "put") {
      std::fputs(argv[++i], open_file);
    } else if (c == "close") {
      pc::dos::printf("closed %d\n", std::fclose(open_file));
    } else if (c == "abandon") {
      pc::dos::printf("abandoned %d\n", pc::dos::abandon(open_file));
    } else if (c == "exit") {
      pc::dos::exit(std::atoi(argv[++i]));
    } else if (c == "abort") {
      std::abort();
    } else if (c == "break") {
      pc::dos::exit_now(0);
    } else if (c == "peak") {
      // Of this program alone: the peak the kernel keeps for the process
      // counts the test that forked it too.
      std::ifstream status("/proc/self/status");
      std::string line;
      while (std::getline(status, line) && line.rfind("VmHWM:", 0) != 0) {
      }
      pc::dos::printf("peak %ld\n",
                      std::atol(line.c_str() + std::min<std::size_t>(6, line.size())));
    } else if (c == "say") {
      pc::dos::printf("%s\n", argv[++i]);
    }
  }
  return 0;
}
