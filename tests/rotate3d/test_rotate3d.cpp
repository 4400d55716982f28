// rotate3d as a user runs it: the dialogue, the rotated points against a
// rotation computed here another way (Rodrigues' formula in long double), the
// rest of the file passed on, and the files it refuses to touch.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "run.h"
#include "texts.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

using namespace testing_support::rotate3d_texts;
namespace rotate3d_texts = testing_support::rotate3d_texts;
const std::string cannot_open_run = q_in + q_out + rotate3d_texts::cannot_open;
const std::string write_error_run = prompts + rotate3d_texts::write_error;

// The axis and angle as typed: "xA yA zA", "v1 v2 v3", "degrees".
struct Turn {
  std::string a, v, degrees;
};
const Turn identity{"0 0 0", "0 0 1", "0"};

RunResult rotate3d(const std::string& dir, const std::string& in_name, const std::string& out_name,
                   const Turn& t = identity) {
  return run("rotate3d", {.input = in_name + "\n" + out_name + "\n" + t.a + "\n" + t.v + "\n" +
                                   t.degrees + "\n",
                          .cwd = dir});
}

// Runs rotate3d on input in a fresh directory; out gets the output file.
RunResult rotate_bytes(const std::string& input, const Turn& t, std::string& out) {
  std::string dir = temp_dir("rotate3d");
  write_file(dir + "/in.dat", input);
  RunResult r = rotate3d(dir, "in.dat", "out.dat", t);
  out = fs::exists(dir + "/out.dat") ? read_file(dir + "/out.dat") : "<no file>";
  fs::remove_all(dir);
  return r;
}

struct Vec {
  long double x, y, z;
};

Vec parse3(const std::string& text) {
  Vec v{};
  std::istringstream(text) >> v.x >> v.y >> v.z;
  return v;
}

// p turned by deg degrees about the line through a with direction v (z when v is 0):
// a + d cos + (u x d) sin + u (u . d)(1 - cos), d = p - a.
Vec rodrigues(Vec p, Vec a, Vec v, long double deg) {
  long double len = sqrtl(v.x * v.x + v.y * v.y + v.z * v.z);
  Vec u = len == 0 ? Vec{0, 0, 1} : Vec{v.x / len, v.y / len, v.z / len};
  long double th = deg * (3.141592653589793238462643383279502884L / 180);
  long double c = cosl(th), s = sinl(th);
  Vec d{p.x - a.x, p.y - a.y, p.z - a.z};
  Vec cr{u.y * d.z - u.z * d.y, u.z * d.x - u.x * d.z, u.x * d.y - u.y * d.x};
  long double dot = u.x * d.x + u.y * d.y + u.z * d.z;
  return {a.x + d.x * c + cr.x * s + u.x * dot * (1 - c),
          a.y + d.y * c + cr.y * s + u.y * dot * (1 - c),
          a.z + d.z * c + cr.z * s + u.z * dot * (1 - c)};
}

// A printed coordinate against the exact value: printf's "%f" of it, or, where
// the value lies within rounding of a step of the sixth decimal (or of zero,
// whose sign is then noise), the printed neighbour.
::testing::AssertionResult prints_as(const std::string& got, long double exact) {
  char want[80];
  std::snprintf(want, sizeof want, "%.6Lf", exact);
  if (got == want) return ::testing::AssertionSuccess();
  long double scaled = exact * 1e6L;
  bool near_step = fabsl(scaled - floorl(scaled) - 0.5L) < 1e-3L;
  bool near_zero = fabsl(exact) < 1e-9L && (got == "0.000000" || got == "-0.000000");
  if (near_zero || (near_step && fabsl(strtold(got.c_str(), nullptr) - exact) < 1e-6L))
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << got << " printed, " << want << " expected";
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) lines.push_back(l);
  return lines;
}

// Each output line is "number x y z" with the input's number and the
// coordinates of the reference rotation of the input point.
void expect_rotated(const std::vector<std::string>& in_lines, const std::string& out,
                    const Turn& t) {
  std::vector<std::string> out_lines = lines_of(out);
  ASSERT_EQ(out_lines.size(), in_lines.size()) << out;
  ASSERT_EQ(out.back(), '\n');
  Vec a = parse3(t.a), v = parse3(t.v);
  long double deg = strtold(t.degrees.c_str(), nullptr);
  for (std::size_t i = 0; i < in_lines.size(); ++i) {
    std::istringstream in(in_lines[i]);
    std::string number;
    Vec p{};
    in >> number >> p.x >> p.y >> p.z;
    Vec r = rodrigues(p, a, v, deg);
    std::istringstream got(out_lines[i]);
    std::string n, x, y, z, extra;
    got >> n >> x >> y >> z;
    SCOPED_TRACE("point " + in_lines[i] + " gave " + out_lines[i]);
    EXPECT_EQ(out_lines[i], n + " " + x + " " + y + " " + z);
    EXPECT_EQ(n, number);
    EXPECT_TRUE(prints_as(x, r.x));
    EXPECT_TRUE(prints_as(y, r.y));
    EXPECT_TRUE(prints_as(z, r.z));
  }
}

std::string point_line(int n, Vec p) {
  char buf[200];
  std::snprintf(buf, sizeof buf, "%d %.17Lg %.17Lg %.17Lg", n, p.x, p.y, p.z);
  return buf;
}

}  // namespace

TEST(Rotate3d, DialogueAndRotationAgreeWithRodrigues) {
  struct Case {
    const char* what;
    Turn t;
    std::map<int, std::string> exact;  // lines known by heart
  };
  const std::vector<Case> cases = {
      {"quarter turn about z",
       {"0 0 0", "0 0 1", "90"},
       {{1, "1 0.000000 1.000000 0.000000"}, {2, "2 -1.000000 0.000000 0.000000"}}},
      {"v = (0, 0, -1) turns the other way",
       {"0 0 0", "0 0 -1", "90"},
       {{1, "1 0.000000 -1.000000 0.000000"}, {2, "2 1.000000 0.000000 0.000000"}}},
      {"v = (0, 0, 5)", {"0 0 0", "0 0 5", "90"}, {{1, "1 0.000000 1.000000 0.000000"}}},
      {"v = (0, 0, 0): parallel to z through A",
       {"1 1 7", "0 0 0", "90"},
       {{1, "1 2.000000 1.000000 0.000000"}}},
      {"v1 = 0, v2 < 0", {"0.5 -1 2", "0 -2 1", "40"}, {}},
      {"v1 = 0, v2 > 0", {"-3 0.25 1", "0 3 -1", "-65"}, {}},
      {"v1 = 0, v2 = 0, v3 > 0, off the origin", {"2 -1 0", "0 0 2", "30"}, {}},
      {"v1 < 0", {"1 2 3", "-1 2 -3", "125"}, {}},
      {"v1 < 0, v2 < 0", {"-4 0 1", "-2 -1 1", "200"}, {}},
      {"v1 > 0: a third of a turn about (1, 1, 1) swaps the axes",
       {"0 0 0", "1 1 1", "120"},
       {{1, "1 0.000000 1.000000 0.000000"}}},
      {"0 degrees",
       {"3 -2 1", "1 -2 0.5", "0"},
       {{4, "4 1.500000 -2.250000 3.125000"}, {5, "5 -7.000000 0.500000 10.000000"}}},
      {"360 degrees",
       {"3 -2 1", "1 -2 0.5", "360"},
       {{4, "4 1.500000 -2.250000 3.125000"}, {5, "5 -7.000000 0.500000 10.000000"}}},
      {"exponents and signs in the replies", {"+1e0 -2E0 .5", "1e-3 +2e-3 -1.5e-3", "4.5e1"}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> in_lines = {"1 1 0 0", "2 0 1 0", "3 0 0 1", "4 1.5 -2.25 3.125",
                                         "5 -7 0.5 10"};
    // Points on the axis stay where they are.
    Vec a = parse3(c.t.a), v = parse3(c.t.v);
    if (v.x == 0 && v.y == 0 && v.z == 0) v.z = 1;
    for (long double k : {0.0L, 1.0L, -2.5L})
      in_lines.push_back(
          point_line(int(in_lines.size()) + 1, {a.x + k * v.x, a.y + k * v.y, a.z + k * v.z}));
    std::string input;
    for (const std::string& l : in_lines) input += l + "\n";

    std::string out;
    RunResult r = rotate_bytes(input, c.t, out);
    EXPECT_EQ(r.out, prompts + done(long(in_lines.size())));
    EXPECT_EQ(r.status, 0);
    expect_rotated(in_lines, out, c.t);
    std::vector<std::string> out_lines = lines_of(out);
    for (const auto& [n, line] : c.exact) {
      ASSERT_LT(std::size_t(n - 1), out_lines.size());
      EXPECT_EQ(out_lines[std::size_t(n - 1)], line);
    }
    for (std::size_t i = 5; i < in_lines.size() && i < out_lines.size(); ++i) {
      Vec p = parse3(in_lines[i].substr(in_lines[i].find(' '))), q = parse3(out_lines[i].substr(2));
      EXPECT_NEAR(double(q.x), double(p.x), 2e-6) << "on the axis: " << out_lines[i];
      EXPECT_NEAR(double(q.y), double(p.y), 2e-6) << "on the axis: " << out_lines[i];
      EXPECT_NEAR(double(q.z), double(p.z), 2e-6) << "on the axis: " << out_lines[i];
    }
  }
}

// Only the direction of v counts, whatever its length, even where its square
// leaves the range of a double.
TEST(Rotate3d, AxisVectorOfAnyLengthTurnsLikeTheUnitOne) {
  const std::string input = "1 1 0 0\n2 0.3 -4 2\n3 -1.25 2 7\n";
  const std::pair<const char*, const char*> cases[] = {
      {"0 0 5", "0 0 1"},        {"0 0 1e200", "0 0 1"}, {"0 0 -1e-300", "0 0 -1"},
      {"0 -1e-200 0", "0 -1 0"}, {"1e300 0 0", "1 0 0"}, {"0 2.5e-170 0", "0 1 0"},
  };
  for (const auto& [v, unit] : cases) {
    SCOPED_TRACE(v);
    std::string got, want;
    RunResult r = rotate_bytes(input, {"1 2 3", v, "33"}, got);
    rotate_bytes(input, {"1 2 3", unit, "33"}, want);
    EXPECT_EQ(r.out, prompts + done(3));
    EXPECT_EQ(got, want);
    EXPECT_EQ(lines_of(got).size(), 3u);
  }
}

// Where the point section ends and what is passed on after it (no rotation, so
// every point comes back in the written form).
TEST(Rotate3d, TrailingPartIsPassedOnUnchanged) {
  struct Case {
    const char* what;
    std::string input, output;
    int points;
  };
  const std::vector<Case> cases = {
      {"empty file", "", "", 0},
      {"ends after the last record", "1 1 2 3\n2 4 5 6\n",
       "1 1.000000 2.000000 3.000000\n2 4.000000 5.000000 6.000000\n", 2},
      {"ends without a line end", "1 1 2 3", "1 1.000000 2.000000 3.000000\n", 1},
      {"begins with a word", "Hello 1 2 3 4\n5 6 7 8\n", "Hello 1 2 3 4\n5 6 7 8\n", 0},
      {"a record over two lines", "7 1 2\n3\nText\n", "7 1.000000 2.000000 3.000000\nText\n", 1},
      {"several records on a line", "1 1 1 1 2 2 2 2\n",
       "1 1.000000 1.000000 1.000000\n2 2.000000 2.000000 2.000000\n", 2},
      {"blank lines before the text", "1 1 2 3\n\n \n\t  Faces\n\n1 2 3.\n",
       "1 1.000000 2.000000 3.000000\nFaces\n\n1 2 3.\n", 1},
      {"face lines without header", "1 0 0 0\n1 2 3.\n4 5 6.\n",
       "1 0.000000 0.000000 0.000000\n1 2.000000 3.000000 4.000000\n", 2},
      {"a record cut by a word", "1 1 2 3\n5 6 7 word 8\nrest\n",
       "1 1.000000 2.000000 3.000000\nword 8\nrest\n", 1},
      {"exponent and plus-sign forms", "+3 1e2 +2.5 -1.5E-1\n4 -2.5e+1 +.5 7E0\n",
       "3 100.000000 2.500000 -0.150000\n4 -25.000000 0.500000 7.000000\n", 2},
      {"six decimals, rounded", "1 0.1234564 -0.0000004 123456.7654321\n",
       "1 0.123456 -0.000000 123456.765432\n", 1},
      {"numbers need not be unique, ordered or positive", "-5 1 1 1\n-5 2 2 2\n0 0 0 0\n",
       "-5 1.000000 1.000000 1.000000\n-5 2.000000 2.000000 2.000000\n0 0.000000 0.000000 "
       "0.000000\n",
       3},
      {"numbers beyond 16 bits pass through as read",
       "40000 1 2 3\n-32769 1 1 1\n99999999999999999999999 0 0 0\n+0070000 1 1 1\n",
       "40000 1.000000 2.000000 3.000000\n-32769 1.000000 1.000000 1.000000\n"
       "99999999999999999999999 0.000000 0.000000 0.000000\n70000 1.000000 1.000000 1.000000\n",
       4},
      {"carriage returns dropped, Ctrl-Z ends the file",
       "1 1 2 3\r\n\r\nText\r\nmore\r\n\x1Ahidden", "1 1.000000 2.000000 3.000000\nText\nmore\n",
       1},
      {"code page 866 text byte for byte", "1 0 0 0\n\x83\xe0\xa0\xad\xa8 \xff\x01\t.\n",
       "1 0.000000 0.000000 0.000000\n\x83\xe0\xa0\xad\xa8 \xff\x01\t.\n", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out;
    RunResult r = rotate_bytes(c.input, identity, out);
    EXPECT_EQ(out, c.output);
    EXPECT_EQ(r.out, prompts + done(c.points));
    EXPECT_EQ(r.status, 0);
  }
}

TEST(Rotate3d, CountsBeyond32767Points) {
  std::string input, output;
  for (int i = 0; i < 40000; ++i) {
    input += std::to_string(i + 1) + " 1 2 3\n";
    output += std::to_string(i + 1) + " 1.000000 2.000000 3.000000\n";
  }
  input += "Faces\n";
  output += "Faces\n";
  std::string out;
  RunResult r = rotate_bytes(input, identity, out);
  EXPECT_EQ(r.out, prompts + done(40000));
  EXPECT_EQ(r.status, 0);
  EXPECT_TRUE(out == output) << "output differs, " << out.size() << " bytes";
}

TEST(Rotate3d, NamesOfAnyLengthAndInCyrillic) {
  struct Case {
    std::string in, out;
  };
  const std::vector<Case> cases = {
      {std::string(200, 'p') + ".dat", std::string(250, 'q')},
      {"точки.dat", "повёрнутые.dat"},
  };
  for (const Case& c : cases) {
    std::string dir = temp_dir("rotate3d-names");
    write_file(dir + "/" + c.in, "1 1 2 3\n");
    RunResult r = rotate3d(dir, c.in, c.out);
    EXPECT_EQ(r.out, prompts + done(1)) << c.in;
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(read_file(dir + "/" + c.out), "1 1.000000 2.000000 3.000000\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
    fs::remove_all(dir);
  }
}

namespace {

// Every entry below dir: its kind and content (regular files) or target (links).
std::map<std::string, std::string> snapshot(const std::string& dir) {
  std::map<std::string, std::string> s;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    std::string name = e.path().lexically_relative(dir).string();
    if (e.is_symlink())
      s[name] = "link " + fs::read_symlink(e.path()).string();
    else if (e.is_regular_file())
      s[name] = "file " + read_file(e.path().string());
    else
      s[name] = "dir";
  }
  return s;
}

}  // namespace

// Opens that cannot be done, or must not be: the message, status 1, and no
// file in the directory created, emptied or changed.
TEST(Rotate3d, RefusedFilesAreLeftAlone) {
  struct Case {
    const char* what;
    std::string in, out;
  };
  std::string dir = temp_dir("rotate3d-refused");
  write_file(dir + "/in.dat", "1 1 2 3\nFaces\n");
  write_file(dir + "/old.dat", "keep me\n");
  fs::create_directory(dir + "/sub");
  fs::create_hard_link(dir + "/in.dat", dir + "/hard.dat");
  fs::create_symlink("in.dat", dir + "/soft.dat");
  const std::vector<Case> cases = {
      {"missing input, existing output", "missing.dat", "old.dat"},
      {"missing input, new output", "missing.dat", "new.dat"},
      {"input ends before the file names", "", ""},
      {"same name", "in.dat", "in.dat"},
      {"same file by another path", "in.dat", "./sub/../in.dat"},
      {"same file by its absolute path", "in.dat", dir + "/in.dat"},
      {"same file by a hard link", "hard.dat", "in.dat"},
      {"same file by a symlink", "in.dat", "soft.dat"},
      {"same file by a symlink, the other way", "soft.dat", "in.dat"},
      {"output in a missing folder", "in.dat", "nofolder/out.dat"},
      {"output is a folder", "in.dat", "sub"},
      // Refused before the questions, not after the whole input was read.
      {"output name longer than the folder allows", "in.dat", std::string(300, 'n') + ".dat"},
  };
  const auto before = snapshot(dir);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // No name at all: the input ends before the first reply.
    RunResult r = c.in.empty() ? run("rotate3d", {.cwd = dir}) : rotate3d(dir, c.in, c.out);
    EXPECT_EQ(r.out, cannot_open_run);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(snapshot(dir), before);
  }
  fs::remove_all(dir);
}

// A full disk is never reported as done.
// An endless input with no record (a device of zero bytes) to a full disk: the
// copy of the rest stops at the first write that fails.
TEST(Rotate3d, EndlessRestToAFullDiskStopsAtTheFirstFailedWrite) {
  std::string dir = temp_dir("rotate3d-endless");
  RunResult r = run(
      "rotate3d", {.input = "/dev/zero\n/dev/full\n0 0 0\n0 0 1\n90\n", .cwd = dir, .timeout = 10});
  EXPECT_EQ(r.out, write_error_run);
  EXPECT_EQ(r.status, 1);
  // The failed write touches no memory outside the program's buffer (the
  // sanitizer build checks its own).
#ifndef __SANITIZE_ADDRESS__
  r = run("/usr/bin/valgrind", {.input = "/dev/zero\n/dev/full\n0 0 0\n0 0 1\n90\n",
                                .cwd = dir,
                                .args = {"-q", "--error-exitcode=99", bin_path("rotate3d")},
                                .timeout = 60});
  EXPECT_EQ(r.out, write_error_run);
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err, "");
#endif
  fs::remove_all(dir);
}

// The output may be a pipe named by its device, /dev/stdout: written in place.
TEST(Rotate3d, OutputToStandardOutput) {
  std::string dir = temp_dir("rotate3d-stdout");
  write_file(dir + "/in.dat", "1 1 2 3\ntail\n");
  RunResult r = rotate3d(dir, "in.dat", "/dev/stdout");
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find(q_angle + "1 1.000000 2.000000 3.000000\ntail\n" + done(1)),
            std::string::npos)
      << r.out;
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
  fs::remove_all(dir);
}

TEST(Rotate3d, WriteErrorIsReported) {
  std::string dir = temp_dir("rotate3d-full");
  write_file(dir + "/in.dat", "1 1 2 3\n2 4 5 6\nFaces\n");
  fs::create_symlink("/dev/full", dir + "/full.dat");
  const auto before = snapshot(dir);
  for (const char* out : {"/dev/full", "full.dat"}) {
    SCOPED_TRACE(out);
    RunResult r = rotate3d(dir, "in.dat", out);
    EXPECT_EQ(r.out, write_error_run);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(snapshot(dir), before);
  }
  fs::remove_all(dir);
}

// A reply that is not a number (or not all three) is asked for again; the
// end of the input where a reply is awaited ends the run, the old output
// file left as it was, and never with "Готово!".
TEST(Rotate3d, RepliesThatAreNotNumbersAreAskedAgain) {
  const std::string& again = not_a_number;
  const std::string names = q_in + q_out;
  struct Case {
    const char* name;
    std::string replies, out;
    int status;
    std::string file;  // out.dat afterwards
  };
  const std::vector<Case> cases = {
      {"text, then numbers", "abc\n0 0 0\n0 0 1\nnan\n90\n",
       names + q_point + again + q_point + q_axis + q_angle + again + q_angle + done(1), 0,
       "1 -2.000000 1.000000 3.000000\n"},
      {"two of three numbers", "0 0 x\n0 0 0\n0 0 1\n90\n",
       names + q_point + again + q_point + q_axis + q_angle + done(1), 0,
       "1 -2.000000 1.000000 3.000000\n"},
      {"the input ends at the angle", "0 0 0\n0 0 1\n",
       names + q_point + q_axis + q_angle + end_of_input, 1, "old"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = temp_dir("rotate3d-replies");
    write_file(dir + "/in.dat", "1 1 2 3\n");
    write_file(dir + "/out.dat", "old");
    RunResult r = run("rotate3d", {.input = "in.dat\nout.dat\n" + c.replies, .cwd = dir});
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(read_file(dir + "/out.dat"), c.file);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
    fs::remove_all(dir);
  }
}

// An existing output file is replaced as a whole, and only at the end.
TEST(Rotate3d, ExistingOutputIsReplaced) {
  std::string dir = temp_dir("rotate3d-replace");
  write_file(dir + "/in.dat", "1 1 2 3\n");
  write_file(dir + "/out.dat", std::string(10000, 'x'));
  RunResult r = rotate3d(dir, "in.dat", "out.dat");
  EXPECT_EQ(r.out, prompts + done(1));
  EXPECT_EQ(read_file(dir + "/out.dat"), "1 1.000000 2.000000 3.000000\n");
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 2);
  fs::remove_all(dir);
}

TEST(Rotate3d, IcosahedronFileKeepsItsFaces) {
  std::string dir = temp_dir("rotate3d-icosa");
  ASSERT_EQ(run("icosagen", {.cwd = dir}).status, 0);
  std::string icosa = read_file(dir + "/icosa.dat");
  std::size_t faces = icosa.find("Faces");
  ASSERT_NE(faces, std::string::npos);
  const Turn t{"0.5 -1 2", "1 2 -0.5", "37"};
  RunResult r = rotate3d(dir, "icosa.dat", "turned.dat", t);
  EXPECT_EQ(r.out, prompts + done(12));
  EXPECT_EQ(r.status, 0);
  std::string out = read_file(dir + "/turned.dat");
  std::size_t out_faces = out.find("Faces");
  ASSERT_NE(out_faces, std::string::npos);
  EXPECT_EQ(out.substr(out_faces), icosa.substr(faces));
  std::vector<std::string> in_lines = lines_of(icosa.substr(0, faces));
  ASSERT_EQ(in_lines.size(), 12u);
  expect_rotated(in_lines, out.substr(0, out_faces), t);
  // Turned again, it reads just as well.
  r = rotate3d(dir, "turned.dat", "again.dat", t);
  EXPECT_EQ(r.out, prompts + done(12));
  fs::remove_all(dir);
}

// A write-protected output file in a folder the user may write to: the file is
// not replaced. Root runs the program as nobody, in a folder nobody owns.
TEST(Rotate3d, WriteProtectedOutputIsLeftAlone) {
  const bool root = geteuid() == 0;
  ASSERT_TRUE(!root || access("/usr/bin/setpriv", X_OK) == 0) << "setpriv needed as root";
  std::string dir = temp_dir("rotate3d-protected");
  write_file(dir + "/in.dat", "1 1 2 3\n");
  write_file(dir + "/out.dat", "keep me\n");
  chmod((dir + "/out.dat").c_str(), 0444);
  chmod(dir.c_str(), 0755);
  RunOptions o{.input = "in.dat\nout.dat\n0 0 0\n0 0 1\n0\n", .cwd = dir};
  std::string program = "rotate3d";
  if (root) {
    ASSERT_EQ(chown(dir.c_str(), 65534, 65534), 0);
    program = "/usr/bin/setpriv";
    o.args = {"--reuid=65534", "--regid=65534", "--clear-groups", bin_path("rotate3d")};
  }
  const auto before = snapshot(dir);
  RunResult r = run(program, o);
  EXPECT_EQ(r.out, cannot_open_run);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(snapshot(dir), before);
  fs::remove_all(dir);
}
