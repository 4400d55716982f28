// Memory stays flat however long a field or a line of the input is: a field of
// 100 MB of digits, a line of 100 MB of blanks, a trailing part of one 100 MB
// line. Each program's peak is held against its peak on a small file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "run.h"

using namespace testing_support;

namespace {

constexpr std::size_t big = 100u << 20;

// head, then `fill` repeated up to 100 MB, then tail.
void write_big(const std::string& path, const std::string& head, char fill,
               const std::string& tail) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fputs(head.c_str(), f);
  const std::string block(1 << 20, fill);
  for (std::size_t n = 0; n < big; n += block.size()) std::fwrite(block.data(), 1, block.size(), f);
  std::fputs(tail.c_str(), f);
  ASSERT_EQ(std::fclose(f), 0);
}

const std::string rotate_keys = "in.dat\nout.dat\n0 0 0\n0 0 1\n90\n";
const std::string plot_keys = "in.dat\nyn1\n n";

long peak(const std::string& program, const std::string& dir, const std::string& keys) {
  RunOptions o;
  o.cwd = dir;
  o.input = keys;
  // Under the address sanitizer freed memory is held back, and would count.
  const char* asan = std::getenv("ASAN_OPTIONS");
  o.env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":quarantine_size_mb=0";
  o.timeout = 120;
  RunResult r = run(program, o);
  EXPECT_NE(r.status, 128 + 9) << program << " did not end";
  return r.peak_kb;
}

}  // namespace

TEST(FaultMemory, LongFieldsAndLinesKeepMemoryFlat) {
  const std::string small_dir = temp_dir("small");
  write_file(small_dir + "/in.dat", "1 0 0 0\n2 1 1 1\n");
  const long rotate_small = peak("rotate3d", small_dir, rotate_keys);
  write_file(small_dir + "/in.dat", "0 0 0\n5 5 1\n");
  const long plot_small = peak("plotout", small_dir, plot_keys);

  const struct {
    const char* what;
    std::string head;
    char fill;
    std::string tail;
  } inputs[] = {{"a field of digits", "", '1', " 0 0 0\n"},
                {"a coordinate of digits", "7 ", '3', " 0 0\n"},
                {"a line of blanks", "", ' ', "1 1 0\n"},
                {"one long line after the points", "1 0 0 0 x", 'x', "\n"}};
  const std::string dir = temp_dir("big");
  for (const auto& in : inputs) {
    write_big(dir + "/in.dat", in.head, in.fill, in.tail);
    EXPECT_LE(peak("rotate3d", dir, rotate_keys), rotate_small + 1024) << in.what;
    EXPECT_LE(peak("plotout", dir, plot_keys), plot_small + 1024) << in.what;
    std::remove((dir + "/out.dat").c_str());
  }
  std::remove((dir + "/in.dat").c_str());
}

// A console line holds 4096 characters; the rest of a longer one is dropped
// up to its end, so a name of 64 MB costs no memory, and what lies past the
// bound on a line is not read as an answer.
TEST(FaultMemory, ALongAnswerIsCutAtItsBound) {
  const std::string dir = temp_dir("answer");
  // From a file through the shell: keys held in this process would count in
  // the forked child's peak.
  const auto peak_from = [&](const std::string& keys) {
    RunOptions o;
    o.cwd = dir;
    o.args = {"-c", "exec " + bin_path("rotate3d") + " <" + keys};
    const char* asan = std::getenv("ASAN_OPTIONS");
    o.env["ASAN_OPTIONS"] = std::string(asan ? asan : "") + ":quarantine_size_mb=0";
    o.timeout = 120;
    RunResult r = run("/bin/sh", o);
    EXPECT_EQ(r.status, 1) << "the name cannot be opened";
    return r.peak_kb;
  };
  write_file(dir + "/short.txt", "a\nout\n");
  write_big(dir + "/long.txt", "", 'a', "\nout\n");
  // A few MB of slack for the sanitizer's allocator; the answer is 100 MB.
  EXPECT_LE(peak_from("long.txt"), peak_from("short.txt") + 4096);

  write_file(dir + "/in.dat", "1 0 0 0\n2 1 1 1\n");
  RunOptions o;
  o.cwd = dir;
  o.input = rotate_keys;
  ASSERT_EQ(run("rotate3d", o).status, 0);
  const std::string expected = read_file(dir + "/out.dat");
  ASSERT_NE(expected, "");
  std::remove((dir + "/out.dat").c_str());
  // The first number, then blanks up to the bound, then a 7 that would move
  // the axis if it were read: the axis is asked on from the next line.
  o.input = "in.dat\nout.dat\n0" + std::string(4095, ' ') + "7\n0 0\n0 0 1\n90\n";
  EXPECT_EQ(run("rotate3d", o).status, 0);
  EXPECT_EQ(read_file(dir + "/out.dat"), expected);
  o.input = "in.dat\nout.dat\n0" + std::string(4092, ' ') + "0 0\n0 0 1\n90\n";
  EXPECT_EQ(run("rotate3d", o).status, 0) << "the last character within the bound is read";
  EXPECT_EQ(read_file(dir + "/out.dat"), expected);
}
