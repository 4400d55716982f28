// The manual pages as the build makes them: each ENVIRONMENT holds the rows of
// the settings table, and groff renders every page without a warning.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "board/settings.h"
#include "run.h"

using namespace testing_support;

namespace {

const std::string man_dir = MAN_DIR;

// The section's entries, as roff shows them: the tag line, then the text.
struct Entry {
  std::string tag, text;
};

std::string shown(std::string roff) {
  const std::pair<std::string, std::string> escapes[] = {{"\\fB", ""},  {"\\fR", ""}, {"\\-", "-"},
                                                         {"\\e", "\\"}, {"\\&", ""},  {"\n", " "}};
  for (const auto& [from, to] : escapes)
    for (std::size_t at; (at = roff.find(from)) != std::string::npos;)
      roff.replace(at, from.size(), to);
  return roff;
}

std::vector<Entry> environment(const std::string& page) {
  std::string text = read_file(man_dir + "/" + page);
  std::size_t from = text.find("\n.SH ENVIRONMENT\n");
  if (from == std::string::npos) return {};
  std::size_t to = text.find("\n.SH ", from + 1);
  std::string section = text.substr(from, to - from) + "\n";
  std::vector<Entry> entries;
  for (std::size_t at = section.find("\n.TP\n"); at != std::string::npos;) {
    std::size_t tag = at + 5, tag_end = section.find('\n', tag);
    std::size_t next = section.find("\n.TP\n", tag_end);
    std::string tag_line = section.substr(tag, tag_end - tag);
    if (tag_line.rfind(".B ", 0) == 0) tag_line.erase(0, 3);
    entries.push_back({shown(tag_line), shown(section.substr(tag_end + 1, next - tag_end - 1))});
    at = next;
  }
  return entries;
}

std::string names_of(const pc::Setting& row) {
  std::string names;
  for (const char* n : row.names) names += (names.empty() ? "" : ", ") + std::string(n);
  return names;
}

void expect_rows(const std::string& page, const std::vector<const pc::Setting*>& rows) {
  SCOPED_TRACE(page);
  std::vector<Entry> entries = environment(page);
  ASSERT_EQ(entries.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const pc::Setting& row = *rows[i];
    SCOPED_TRACE(names_of(row));
    EXPECT_EQ(entries[i].tag, names_of(row));
    const std::string& text = entries[i].text;
    EXPECT_EQ(text.rfind(row.help, 0), 0u) << text;
    for (const char* word : row.words) EXPECT_NE(text.find(word), std::string::npos) << text;
    if (row.whole) {
      std::string bounds =
          std::to_string((long long)row.low) + " to " + std::to_string((long long)row.high);
      EXPECT_NE(text.find(bounds), std::string::npos) << text;
    }
    EXPECT_NE(text.find("Default: " + row.default_text() + "."), std::string::npos) << text;
  }
}

TEST(ManualPages, EnvironmentHoldsEverySettingOfTheTable) {
  std::vector<const pc::Setting*> all;
  for (const pc::Setting& row : pc::setting_table()) all.push_back(&row);
  for (const char* page : {"plotout.1", "rotate3d.1", "icosagen.1", "hpgl_probe.1", "grlib.3"})
    expect_rows(page, all);
  // The viewer of printer captures reads the paper and the character table only; the
  // plotter's viewer nothing.
  auto named = [&](const char* name) {
    auto row = std::find_if(all.begin(), all.end(),
                            [&](const pc::Setting* r) { return std::string(r->names[0]) == name; });
    EXPECT_NE(row, all.end()) << name;
    return row == all.end() ? nullptr : *row;
  };
  const pc::Setting *paper = named("PC_LPT1_PAPER"), *charset = named("PC_LPT1_CHARSET");
  ASSERT_TRUE(paper && charset);
  expect_rows("escp_view.1", {paper, charset});
  EXPECT_TRUE(environment("hpgl_view.1").empty());
}

TEST(ManualPages, RenderWithoutAWarning) {
  for (const char* page : {"plotout.1", "rotate3d.1", "icosagen.1", "hpgl_probe.1", "escp_view.1",
                           "hpgl_view.1", "grlib.3"}) {
    SCOPED_TRACE(page);
    RunResult r =
        run("/bin/sh",
            {.args = {"-c", "exec groff -k -ww -man -Tutf8 -P-cbou \"$0\"", man_dir + "/" + page}});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // The dialogue is shown in Russian, as UTF-8, with its English meaning beside it.
    if (std::string(page) == "plotout.1") {
      EXPECT_NE(r.out.find("Имя входного файла"), std::string::npos);
      EXPECT_NE(r.out.find("the name of the plot file"), std::string::npos);
    }
  }
}

}  // namespace
