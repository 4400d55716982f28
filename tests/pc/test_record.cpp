// PC_RECORD: the run as a person saw it. The GIF's frames are read back by
// ImageMagick and held against PC_SCREEN's PNG and against the console fonts
// read again here; its delays against the run's clock; a browser shows it; the
// cast plays in asciinema.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <numeric>
#include <sstream>
#include <string>
#include <vector>

#include "pc/cp866.h"
#include "pty_run.h"
#include "reference_font.h"
#include "run.h"
#include "texts.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// The frames of a GIF as a viewer shows them (each over the ones before), grey,
// and each one's delay in hundredths of a second; ImageMagick's listing too.
struct Movie {
  std::vector<GrayImage> frames;
  std::vector<int> delays;
  std::vector<std::string> listing;  // "WxH+X+Y" of each frame as stored
  int total() const { return std::accumulate(delays.begin(), delays.end(), 0); }
};

Movie read_movie(const std::string& gif) {
  Movie m;
  const std::string dir = temp_dir("frames");
  RunResult listed = run("/usr/bin/identify", {.args = {"-format", "%T %wx%h%X%Y\n", gif}});
  EXPECT_EQ(listed.status, 0) << listed.err;
  std::istringstream lines(listed.out);
  for (std::string delay, rect; lines >> delay >> rect;) {
    m.delays.push_back(std::stoi(delay));
    m.listing.push_back(rect);
  }
  RunResult split = run("/usr/bin/convert", {.args = {gif, "-coalesce", dir + "/f-%05d.png"}});
  EXPECT_EQ(split.status, 0) << split.err;
  for (std::size_t i = 0; i < m.delays.size(); ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/f-%05zu.png", i);
    m.frames.push_back(read_png_gray(dir + name));
  }
  fs::remove_all(dir);
  return m;
}

// ---- the card's font, read again with kbd's psfxtable (reference_font.h) ----

// The IBM shapes first, then the Cyrillic, as the card's character generator has them.
struct CardFonts {
  std::vector<ReferenceFont> fonts;
  explicit CardFonts(int rows) {
    const std::string size = std::to_string(rows);
    fonts.emplace_back("cp865-8x" + size + ".psf.gz", "IBM865");
    fonts.emplace_back("FullCyrSlav-VGA" + size + ".psf.gz");
  }
  const ReferenceFont& of(char32_t c) const {
    for (const ReferenceFont& f : fonts)
      if (f.has(c)) return f;
    ADD_FAILURE() << "no font has U+" << std::hex << unsigned(c);
    return fonts.front();
  }
};

std::u32string utf32(const std::string& utf8) {
  std::u32string out;
  for (unsigned char c : pc::utf8_to_cp866(utf8)) out += pc::cp866_to_unicode(c);
  return out;
}

struct Card {
  const char* name;
  int cell_width, cell_height;  // of its text screen
};
constexpr Card cards[] = {{"ega", 8, 14}, {"cga", 8, 8}, {"hercules", 9, 14}, {"mono", 9, 14}};

// The text of rows of the 80 x 25 screen, as the card draws it with its font,
// at the monitor's 4:3 (the nearest page pixel).
Bitmap text_rows(const Card& card, const std::vector<std::pair<int, std::string>>& rows, int w,
                 int h) {
  const CardFonts fonts(card.cell_height);
  Bitmap page;
  page.width = 80 * card.cell_width, page.height = 25 * card.cell_height;
  page.pixels.assign(std::size_t(page.width) * std::size_t(page.height), 0);
  for (const auto& [row, text] : rows) {
    int col = 0;
    for (char32_t c : utf32(text)) {
      if (c != U' ') {
        const ReferenceFont& f = fonts.of(c);
        for (int r = 0; r < card.cell_height; ++r)
          for (int k = 0; k < 8; ++k)
            if (f.dot(c, k, r))
              page.pixels[std::size_t(row * card.cell_height + r) * std::size_t(page.width) +
                          std::size_t(col * card.cell_width + k)] = 1;
      }
      ++col;
    }
  }
  return monitor_view(page, w, h);
}

// The pixels of a frame that are lit where the expected picture is dark or the
// other way round, within the rows given (picture rows [from, to)).
long differences(const GrayImage& frame, const Bitmap& expected, int from, int to) {
  long n = 0;
  for (int y = from; y < to; ++y)
    for (int x = 0; x < expected.width; ++x) n += !frame.black(x, y) != bool(expected.at(x, y));
  return n;
}

struct Recorded {
  RunResult r;
  std::string dir;
};

Recorded record(const std::string& program, const std::vector<std::string>& args,
                const std::string& input, std::map<std::string, std::string> env,
                const std::string& name = "run.gif") {
  Recorded rec;
  rec.dir = temp_dir("record");
  env["PC_RECORD"] = rec.dir + "/" + name;
  env["PC_DISPLAY"] = "none";
  rec.r = run(program, {.input = input, .env = env, .cwd = rec.dir, .args = args});
  return rec;
}

// A drawing left on the screen at the end, the error among it drawn with grlib's font.
const std::vector<std::string> drawing = {
    "init", "line", "0",   "0", "300", "150",    "line", "10", "120",
    "250",  "3",    "put", "5", "5",   "grtext", "40",   "40", "Неверный формат файла"};

TEST(Record, TheLastFrameIsTheScreenImageOnEveryGraphicsCard) {
  for (const char* card : {"ega", "cga", "hercules"}) {
    SCOPED_TRACE(card);
    Recorded rec = record("grlib_text_script", drawing, "",
                          {{"PC_ADAPTER", card}, {"PC_SCREEN", "screen.png"}});
    ASSERT_EQ(rec.r.status, 0) << rec.r.err;
    EXPECT_EQ(rec.r.err, "");
    const Movie m = read_movie(rec.dir + "/run.gif");
    const GrayImage screen = read_png_gray(rec.dir + "/screen.png");
    ASSERT_FALSE(m.frames.empty());
    EXPECT_EQ(m.frames.back().width, screen.width);
    EXPECT_EQ(m.frames.back().height, screen.height);
    EXPECT_TRUE(m.frames.back().gray == screen.gray);
    fs::remove_all(rec.dir);
  }
}

// plotout with every key typed ahead, as a replay pipes them: the drawing is
// never at a key wait (the key waits in the push-back slot), yet the finished
// page is a frame of its own before the text screen comes back, on both clocks.
TEST(Record, ADrawingWhoseKeyCameFirstIsAFrame) {
  std::string plot;
  for (int i = 0; i < 3000; ++i)
    plot += std::to_string(i % 97 * 0.1) + " " + std::to_string(i % 61 * 0.11) + " " +
            (i % 5 ? "1" : "0") + "\n";
  for (const char* step : {"100", "0"}) {
    SCOPED_TRACE(step);
    const std::string dir = temp_dir("record");
    write_file(dir + "/p.plt", plot);
    RunResult r = run("plotout", {.input = "p.plt\nyn1\n n",
                                  .env = {{"PC_RECORD", dir + "/run.gif"},
                                          {"PC_RECORD_STEP", step},
                                          {"PC_SCREEN", dir + "/screen.png"},
                                          {"PC_DISPLAY", "none"}},
                                  .cwd = dir});
    ASSERT_EQ(r.status, 0) << r.err;
    const Movie m = read_movie(dir + "/run.gif");
    const GrayImage screen = read_png_gray(dir + "/screen.png");
    EXPECT_TRUE(std::any_of(m.frames.begin(), m.frames.end(),
                            [&](const GrayImage& f) { return f.gray == screen.gray; }));
    fs::remove_all(dir);
  }
}

// The monochrome card has no graphics page, and so no screen image: its last
// frame is grlib's refusal as the terminal showed it, in the card's 9-dot cells.
TEST(Record, TheMonochromeCardsLastFrameIsItsTextScreen) {
  Recorded rec = record("grlib_text_script", drawing, "",
                        {{"PC_ADAPTER", "mono"}, {"PC_SCREEN", "screen.png"}});
  EXPECT_EQ(rec.r.status, 1);
  EXPECT_FALSE(fs::exists(rec.dir + "/screen.png"));
  const Movie m = read_movie(rec.dir + "/run.gif");
  ASSERT_FALSE(m.frames.empty());
  EXPECT_EQ(
      differences(m.frames.back(),
                  text_rows(cards[3], {{0, "Неверный дисплейный адаптер"}}, 720, 540), 0, 540),
      0);
  fs::remove_all(rec.dir);
}

// A dialogue as the terminal showed it: the question at its key wait, then the
// answer's error under it, each cell the glyph of the card's font.
TEST(Record, ADialoguesFramesShowItsTextInTheCardsFont) {
  using namespace plotout_texts;
  for (const Card& card : cards) {
    SCOPED_TRACE(card.name);
    Recorded rec =
        record("plotout", {}, "none.plt\n", {{"PC_ADAPTER", card.name}, {"PC_RECORD_STEP", "100"}});
    EXPECT_EQ(rec.r.status, 1);
    EXPECT_EQ(rec.r.out, q_name + cannot_open);
    const Movie m = read_movie(rec.dir + "/run.gif");
    ASSERT_GE(m.frames.size(), 3u);
    const GrayImage& last = m.frames.back();
    const int w = last.width, h = last.height;
    EXPECT_EQ(w, 80 * card.cell_width);  // the text screen at 4:3
    EXPECT_EQ(h, w * 3 / 4);
    const std::string question = q_name.substr(1), error = "Нельзя открыть файл";
    const Bitmap asked = text_rows(card, {{1, question}}, w, h);
    const Bitmap answered = text_rows(card, {{1, question}, {2, error}}, w, h);
    EXPECT_EQ(differences(last, answered, 0, h), 0);
    // The frame before: the question alone, at the wait for its answer.
    EXPECT_EQ(differences(m.frames[m.frames.size() - 2], asked, 0, h), 0);
    fs::remove_all(rec.dir);
  }
}

// Cells a program stores in text memory show over the console's text where they
// change, and the console goes on from the cursor the BIOS set.
TEST(Record, TextMemoryAndTheBiosCursorShowAsOnTheTerminal) {
  const Card& ega = cards[0];
  Recorded rec =
      record("grlib_text_script",
             {"say", "first", "twrite", "5", "10", "ПОЛЕ", "tcursor", "7", "3", "say", "next"}, "",
             {{"PC_ADAPTER", "ega"}});
  ASSERT_EQ(rec.r.status, 0) << rec.r.err;
  const Movie m = read_movie(rec.dir + "/run.gif");
  ASSERT_FALSE(m.frames.empty());
  const GrayImage& last = m.frames.back();
  const Bitmap expected =
      text_rows(ega, {{0, "first"}, {5, std::string(10, ' ') + "ПОЛЕ"}, {7, "   next"}}, 640, 480);
  EXPECT_EQ(differences(last, expected, 0, 480), 0);
  fs::remove_all(rec.dir);
}

// Each frame is the rectangle that changed, the rest shown through.
TEST(Record, FramesAreTheRectanglesThatChanged) {
  Recorded rec =
      record("grlib_script", {"init", "keyecho", "line", "100", "50", "200", "80", "keyecho"}, "ab",
             {{"PC_ADAPTER", "ega"}, {"PC_RECORD_STEP", "100"}});
  ASSERT_EQ(rec.r.status, 0) << rec.r.err;
  const Movie m = read_movie(rec.dir + "/run.gif");
  // The boot screen whole (the blank page after it is no change); then the line,
  // page rows 50 to 80 being rows 69 to 111 of the picture at 4:3.
  ASSERT_EQ(m.listing.size(), 2u);
  EXPECT_EQ(m.listing[0], "640x480+0+0");
  EXPECT_EQ(m.listing[1], "101x43+100+69");
  fs::remove_all(rec.dir);
}

// Two runs with the same keys under the step clock make the same file, whose
// delays add up to its points: two lines, a key wait and its answer, one more
// line, 250 ms each.
TEST(Record, TheStepClockMakesTheSameFileEachRun) {
  const std::vector<std::string> steps = {"say", "a", "say", "b", "key", "say", "c"};
  std::string bytes[2];
  for (std::string& b : bytes) {
    Recorded rec = record("console_script", steps, "x", {{"PC_RECORD_STEP", "250"}});
    ASSERT_EQ(rec.r.status, 0) << rec.r.err;
    b = read_file(rec.dir + "/run.gif");
    EXPECT_EQ(read_movie(rec.dir + "/run.gif").total(), 125);
    fs::remove_all(rec.dir);
  }
  EXPECT_FALSE(bytes[0].empty());
  EXPECT_EQ(bytes[0], bytes[1]);
  // The cast alike, its times the points'.
  Recorded rec = record("console_script", steps, "x", {{"PC_RECORD_STEP", "250"}}, "run.cast");
  EXPECT_EQ(read_file(rec.dir + "/run.cast"),
            "{\"version\": 2, \"width\": 80, \"height\": 25}\n"
            "[0.250000, \"o\", \"a\\r\\n\"]\n"
            "[0.500000, \"o\", \"b\\r\\n\"]\n"
            "[1.000000, \"o\", \"key 120\\r\\n\"]\n"
            "[1.250000, \"o\", \"c\\r\\n\"]\n");
  fs::remove_all(rec.dir);
}

// Under the real clock the frames are held as long as the run held them: a
// question answered after 600 ms.
TEST(Record, TheRealClockHoldsEachFrameAsTheRunDid) {
  const std::string dir = temp_dir("record");
  const auto start = std::chrono::steady_clock::now();
  PtyResult r = run_pty("console_script", {"say", "A", "key", "say", "B"},
                        {{.wait_for = "A", .send = "x", .delay_ms = 600}},
                        {{"PC_RECORD", dir + "/run.gif"}, {"PC_DISPLAY", "none"}});
  const double run_cs =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() * 100;
  ASSERT_EQ(r.status, 0);
  const Movie m = read_movie(dir + "/run.gif");
  ASSERT_GE(m.frames.size(), 2u);
  EXPECT_GE(m.total(), 60);
  EXPECT_LE(m.total(), run_cs + 1);
  // The question's frame is the one held through the wait.
  EXPECT_GE(*std::max_element(m.delays.begin(), m.delays.end()), 59);
  fs::remove_all(dir);
}

// The cast plays in asciinema as the terminal showed the dialogue.
TEST(Record, TheCastPlaysAsTheTerminalShowedIt) {
  using namespace plotout_texts;
  Recorded rec = record("plotout", {}, "none.plt\n", {}, "run.cast");
  EXPECT_EQ(rec.r.status, 1);
  PtyResult played = run_pty("/usr/bin/asciinema", {"cat", rec.dir + "/run.cast"}, {});
  EXPECT_EQ(played.status, 0);
  std::string shown = q_name + cannot_open, crlf;
  for (char c : shown) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(played.screen, crlf);
  fs::remove_all(rec.dir);
}

// A browser shows the animation as ImageMagick reads it: a page takes the
// first frame at once, here the question a key wait showed (the boot screen
// before it held for no time and left out), Russian in the card's font.
TEST(Record, ABrowserShowsTheFramesAsTheyAre) {
  std::vector<std::string> steps = {"say", pc::utf8_to_cp866("Имя входного файла :"), "key"};
  for (int i = 0; i < 300; ++i) steps.insert(steps.end(), {"say", "."});
  Recorded rec = record("console_script", steps, "x", {{"PC_RECORD_STEP", "1"}});
  ASSERT_EQ(rec.r.status, 0) << rec.r.err;
  const Movie m = read_movie(rec.dir + "/run.gif");
  ASSERT_FALSE(m.frames.empty());
  const GrayImage& first = m.frames.front();
  EXPECT_EQ(
      differences(first, text_rows(cards[0], {{0, "Имя входного файла :"}}, 640, 480), 0, 480), 0);
  write_file(rec.dir + "/page.html",
             "<html><body style='margin:0;background:#f00'><img src='run.gif'></body></html>");
  RunResult shot = run("/usr/bin/chromium",
                       {.args = {"--headless", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
                                 "--window-size=800,600", "--screenshot=" + rec.dir + "/shot.png",
                                 "file://" + rec.dir + "/page.html"},
                        .timeout = 60});
  ASSERT_EQ(shot.status, 0) << shot.err;
  const GrayImage seen = read_png_gray(rec.dir + "/shot.png");
  ASSERT_EQ(seen.width, 800);
  long wrong = 0;
  for (int y = 0; y < first.height; ++y)
    for (int x = 0; x < first.width; ++x)
      wrong += seen.gray[std::size_t(y * seen.width + x)] !=
               first.gray[std::size_t(y * first.width + x)];
  EXPECT_EQ(wrong, 0);
  // Beside the picture, the page's own red (grey 54 or so), not the picture's black or grey.
  const int beside = seen.gray[std::size_t(10 * seen.width + 700)];
  EXPECT_GT(beside, 20);
  EXPECT_LT(beside, 160);
  fs::remove_all(rec.dir);
}

// What cannot be recorded is said, the run goes on and ends with 1; a run that
// a signal ends, or whose file cannot grow, leaves the old recording as it was
// and no temporary.
TEST(Record, AFileThatCannotBeMadeIsSaidAndOldOnesStayWhole) {
  const std::string dir = temp_dir("record");
  RunResult r =
      run("console_script", {.env = {{"PC_RECORD", dir + "/no/run.gif"}}, .args = {"say", "x"}});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "x\n");
  EXPECT_EQ(r.err,
            "pc: cannot write the recording " + dir + "/no/run.gif: No such file or directory\n");

  // A file that cannot grow: said with the reason, the old one as it was.
  write_file(dir + "/full.gif", "old");
  RunResult full =
      run("grlib_text_script", {.env = {{"PC_RECORD", dir + "/full.gif"}, {"PC_DISPLAY", "none"}},
                                .args = drawing,
                                .file_size_limit = 2048});
  EXPECT_EQ(full.status, 1);
  EXPECT_EQ(full.err, "pc: cannot write the recording " + dir + "/full.gif: File too large\n");
  EXPECT_EQ(read_file(dir + "/full.gif"), "old");

  for (const char* name : {"old.gif", "old.cast"}) {
    write_file(dir + "/" + name, "old");
    RunResult killed =
        run("grlib_script", {.env = {{"PC_RECORD", dir + "/" + name}, {"PC_DISPLAY", "none"}},
                             .args = {"init", "spin"},
                             .signal_after_output = SIGTERM,
                             .signal_when = "drawing"});
    EXPECT_EQ(killed.status, 128 + SIGTERM);
    EXPECT_EQ(read_file(dir + "/" + name), "old");
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator{}), 3);
  fs::remove_all(dir);
}

// A line typed on a terminal shows as the terminal echoed it, in the cast and on
// the text screen.
TEST(Record, ALineTypedOnTheTerminalShowsAsEchoed) {
  using namespace plotout_texts;
  const std::string dir = temp_dir("record");
  for (const char* name : {"run.gif", "run.cast"}) {
    PtyResult r = run_pty(
        "plotout", {}, {{.wait_for = "файла : ", .send = "none.plt\r"}},
        {{"PC_RECORD", dir + "/" + name}, {"PC_RECORD_STEP", "100"}, {"PC_DISPLAY", "none"}}, 20.0,
        dir);
    EXPECT_EQ(r.status, 1);
  }
  const std::string question = q_name.substr(1);
  const Movie m = read_movie(dir + "/run.gif");
  ASSERT_FALSE(m.frames.empty());
  EXPECT_EQ(
      differences(
          m.frames.back(),
          text_rows(cards[0], {{1, question + "none.plt"}, {3, "Нельзя открыть файл"}}, 640, 480),
          0, 480),
      0);
  PtyResult played = run_pty("/usr/bin/asciinema", {"cat", dir + "/run.cast"}, {});
  EXPECT_EQ(played.screen, "\r\n" + question + "none.plt\r\n\r\nНельзя открыть файл\r\n");
  fs::remove_all(dir);
}

}  // namespace
