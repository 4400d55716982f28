// The emulated plotter's model and sheet as the settings choose them, and its
// report of what it did not draw.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "com/plotter_papers.h"
#include "run.h"

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

struct Blank final : pc::Drawing {
  void stroke(int, double, double) override {}
  void line_to(double, double) override {}
  void travel(double, double, double, double) override {}
};

// What the model itself answers to OI and OH on that sheet, as the port's
// reads show them.
std::string answers(const pc::plot::ModelRow& row, pc::plot::Paper paper) {
  Blank blank;
  auto model = row.make(blank, paper);
  std::string out;
  for (const std::string question : {"OI;", "OH;"}) {
    model->put(reinterpret_cast<const std::uint8_t*>(question.data()), question.size());
    std::string a = model->take_answer();
    if (!a.empty() && a.back() == '\r') a.pop_back();
    // A model that does not know the instruction answers nothing: the read waits out.
    out += "6130\n" + (a.empty() ? "(time-out)" : a) + "\n";
  }
  return out;
}

}  // namespace

// PC_PLOTTER_MODEL makes the port's plotter that row of the table: it answers
// OI with that model's identity and OH with its limits on the sheet
// PC_PLOTTER_PAPER names, or on its usual one when that is unset or names a
// sheet the model does not take (said once).
TEST(PlotterSettings, TheModelAndItsSheet) {
  std::string dir = temp_dir("plotter-settings");
  const std::vector<std::string> calls = {"init", "0",    "E3", "text", "0",    "OI;", "read",
                                          "0",    "text", "0",  "OH;",  "read", "0"};
  for (const pc::plot::ModelRow& row : pc::plot::models()) {
    SCOPED_TRACE(row.word);
    const pc::plot::Paper usual = pc::serial::usual_paper(row);
    RunResult r =
        run("serial_script",
            {.env = {{"PC_COM1", dir + "/p.svg"}, {"PC_PLOTTER_MODEL", row.word}}, .args = calls});
    EXPECT_EQ(r.out, "6130\n" + answers(row, usual));
    EXPECT_EQ(r.err, "");
    for (const pc::serial::PaperWord& paper : pc::serial::paper_words) {
      SCOPED_TRACE(paper.word);
      const bool taken = pc::serial::takes(row, paper.paper);
      r = run("serial_script", {.env = {{"PC_COM1", dir + "/p.svg"},
                                        {"PC_PLOTTER_MODEL", row.word},
                                        {"PC_PLOTTER_PAPER", paper.word}},
                                .args = calls});
      EXPECT_EQ(r.out, "6130\n" + answers(row, taken ? paper.paper : usual));
      EXPECT_EQ(r.err, taken ? ""
                             : "pc: PC_PLOTTER_PAPER=" + std::string(paper.word) +
                                   ": not a sheet the " + row.word + " takes (" +
                                   pc::serial::papers_text(row, true) + "); using " +
                                   pc::serial::paper_word(usual) + "\n");
    }
    // Only questions: no drawing.
    EXPECT_FALSE(fs::exists(dir + "/p.svg"));
  }
  fs::remove_all(dir);
}

// Why a sheet is refused, for a model that takes letter alone: every other
// sheet but none, with the sheets it takes.
TEST(PlotterSettings, ASheetTheModelDoesNotTakeIsNamed) {
  static constexpr pc::plot::Paper letter_only[] = {pc::plot::Paper::letter};
  const pc::plot::ModelRow row{"7470A", "", letter_only, nullptr, nullptr};
  EXPECT_EQ(pc::serial::usual_paper(row), pc::plot::Paper::letter);
  for (const pc::serial::PaperWord& paper : pc::serial::paper_words) {
    SCOPED_TRACE(paper.word);
    const bool taken =
        paper.paper == pc::plot::Paper::letter || paper.paper == pc::plot::Paper::none;
    EXPECT_EQ(pc::serial::refusal(row, paper.paper),
              taken ? "" : "not a sheet the 7470A takes (letter or none)");
  }
  static constexpr pc::plot::Paper three[] = {pc::plot::Paper::a3, pc::plot::Paper::a4,
                                              pc::plot::Paper::letter};
  EXPECT_EQ(pc::serial::not_taken({"X", "", three, nullptr, nullptr}),
            "not a sheet the X takes (a3, a4, letter or none)");
}

// At power off the plotter names what it did not draw, once, after what the
// plot cost, as hpgl_view does; a plot it knew all of says nothing more.
TEST(PlotterSettings, TheReportNamesWhatWasNotDrawn) {
  std::string dir = temp_dir("plotter-settings");
  RunResult r =
      run("serial_script",
          {.env = {{"PC_COM1", dir + "/p.svg"}},
           .args = {"init", "0", "E3", "text", "0", "IN;BZ1;PA0,0;PD;PA800,0;PU;PW2;pw;BZ;"}});
  EXPECT_EQ(r.out, "6130\n6130\n");
  const std::string said = "pc: " + dir + "/p.svg: plotter: ";
  ASSERT_TRUE(r.err.starts_with(said)) << r.err;
  const std::size_t line = r.err.find('\n');
  EXPECT_NE(r.err.find(" instructions, 0.020 m pen down, "), std::string::npos) << r.err;
  EXPECT_EQ(r.err.substr(line + 1), said + "not drawn: BZ 2, PW 2\n");
  EXPECT_TRUE(fs::exists(dir + "/p.svg"));
  fs::remove_all(dir);
}
