// icosagen: the explanation on the console and icosa.dat byte for byte, and
// what it does when icosa.dat cannot be made.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "pc/cp866.h"
#include "run.h"
#include "texts.h"

namespace fs = std::filesystem;
using namespace testing_support;
using pc::operator""_cp866;

namespace {

const std::string explanation =
    "Десять из двенадцати вершин икосаэдра лежат на двух\n"
    "горизонтальных  пятиугольниках,  каждый  из которых\n"
    "вписывается в окружность с радиусом 1.\n\n"
    "Оба эти пятиугольника расположены на расстоянии 1.0\n"
    "друг от друга. Ребра имеют длину 1.175571.\n"
    "Икосаэдр вписывается в сферу с радиусом 1.118034.\n";

const std::string icosa_dat = std::string(
                                  "1 0.000000 0.000000 1.118034\n"
                                  "2 0.809017 -0.587785 0.500000\n"
                                  "3 0.809017 0.587785 0.500000\n"
                                  "4 -0.309017 0.951057 0.500000\n"
                                  "5 -1.000000 0.000000 0.500000\n"
                                  "6 -0.309017 -0.951057 0.500000\n"
                                  "7 1.000000 0.000000 -0.500000\n"
                                  "8 0.309017 0.951057 -0.500000\n"
                                  "9 -0.809017 0.587785 -0.500000\n"
                                  "10 -0.809017 -0.587785 -0.500000\n"
                                  "11 0.309017 -0.951057 -0.500000\n"
                                  "12 0.000000 0.000000 -1.118034\n") +
                              "Faces = Грани:\n"_cp866 +
                              "1 2 3.\n1 3 4.\n1 4 5.\n1 5 6.\n1 6 2.\n"
                              "2 7 3.\n3 8 4.\n4 9 5.\n5 10 6.\n6 11 2.\n"
                              "7 8 3.\n8 9 4.\n9 10 5.\n10 11 6.\n11 7 2.\n"
                              "7 12 8.\n8 12 9.\n9 12 10.\n10 12 11.\n11 12 7.\n";

const std::string cannot_create = explanation + testing_support::icosagen_texts::cannot_create;
const std::string write_error = explanation + testing_support::icosagen_texts::write_error;

std::size_t entries(const std::string& dir) {
  return std::size_t(std::distance(fs::directory_iterator(dir), fs::directory_iterator()));
}

}  // namespace

TEST(Icosagen, ExplainsAndWritesIcosaDat) {
  std::string dir = temp_dir("icosagen");
  // Each run writes the whole file again, whatever was there.
  write_file(dir + "/icosa.dat", std::string(3000, 'x'));
  for (int pass = 0; pass < 2; ++pass) {
    RunResult r = run("icosagen", {.cwd = dir});
    EXPECT_EQ(r.out, explanation);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir + "/icosa.dat"), icosa_dat);
    EXPECT_EQ(entries(dir), 1u);
  }
  fs::remove_all(dir);
}

// icosa.dat that cannot be made: a message after the explanation, status 1,
// and what stood there before stays as it was.
TEST(Icosagen, FileThatCannotBeMadeIsReported) {
  struct Case {
    const char* what;
    void (*set_up)(const std::string& dir);
    std::string console;
  };
  const Case cases[] = {
      {"icosa.dat is a folder",
       [](const std::string& d) { fs::create_directory(d + "/icosa.dat"); }, cannot_create},
      {"icosa.dat leads to a full disk",
       [](const std::string& d) { fs::create_symlink("/dev/full", d + "/icosa.dat"); },
       write_error},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string dir = temp_dir("icosagen-fail");
    c.set_up(dir);
    auto before = fs::symlink_status(dir + "/icosa.dat").type();
    RunResult r = run("icosagen", {.cwd = dir});
    EXPECT_EQ(r.out, c.console);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(fs::symlink_status(dir + "/icosa.dat").type(), before);
    EXPECT_EQ(entries(dir), 1u);
    if (fs::is_directory(dir + "/icosa.dat")) {
      EXPECT_EQ(entries(dir + "/icosa.dat"), 0u);
    }
    fs::remove_all(dir);
  }
}

// A folder the user may not write to; root runs the program as nobody there.
TEST(Icosagen, ReadOnlyFolderIsReported) {
  const bool root = geteuid() == 0;
  ASSERT_TRUE(!root || access("/usr/bin/setpriv", X_OK) == 0) << "setpriv needed as root";
  std::string base = temp_dir("icosagen-ro");
  std::string dir = base + "/ro";
  fs::create_directory(dir);
  write_file(dir + "/old.txt", "old\n");
  chmod(base.c_str(), 0755);
  chmod(dir.c_str(), 0555);
  RunOptions o{.cwd = dir};
  std::string program = "icosagen";
  if (root) {
    program = "/usr/bin/setpriv";
    o.args = {"--reuid=65534", "--regid=65534", "--clear-groups", bin_path("icosagen")};
  }
  RunResult r = run(program, o);
  EXPECT_EQ(r.out, cannot_create);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(entries(dir), 1u);
  chmod(dir.c_str(), 0755);
  fs::remove_all(base);
}
