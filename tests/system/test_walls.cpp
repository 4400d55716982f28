// The walls between the machine's rooms and between the programs and the
// machine: every quoted include of the product's sources is resolved as the
// compiler would find it, and one that reaches through a wall fails here, with
// the file, its line and the wall it crosses.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "run.h"

namespace fs = std::filesystem;

namespace {

// The room a file of the tree at root is in; empty when it is in none that is held.
std::string room_of(const fs::path& root, const fs::path& file) {
  const std::string rel = fs::relative(file, root).generic_string();
  const std::pair<const char*, const char*> rooms[] = {
      // Longest first: the cards and the views are rooms inside video/.
      {"pc/src/video/cards/", "cards"},
      {"pc/src/video/views/", "views"},
      {"pc/src/video/", "video"},
      {"pc/src/board/", "board"},
      {"pc/src/bios/", "bios"},
      {"pc/src/dos/", "dos"},
      {"pc/src/lpt/", "lpt"},
      {"pc/src/com/", "com"},
      {"pc/src/host/", "host"},
      {"pc/src/charset/", "charset"},
      {"pc/src/record/", "record"},  // the run's recording
      {"pc/models/", "models"},
      {"pc/include/", "api"},
      {"grlib/", "program"},
      {"plotout/", "program"},
      {"rotate3d/", "program"},
      {"icosagen/", "program"},
      {"examples/", "program"},
  };
  for (const auto& [prefix, room] : rooms)
    if (rel.starts_with(prefix)) return room;
  return {};
}

// What each room may not include. The machine's inside is every room under pc/src.
const std::set<std::string> machine = {"board", "bios", "dos",  "video",   "cards", "views",
                                       "lpt",   "com",  "host", "charset", "record"};
std::set<std::string> all_but(const std::set<std::string>& rooms, const std::string& kept) {
  std::set<std::string> out = rooms;
  out.erase(kept);
  return out;
}
const std::map<std::string, std::set<std::string>> walls = {
    // The console and the screen meet only through the board's events.
    {"dos", {"video", "cards", "views", "record"}},
    {"video", {"dos", "record"}},
    {"cards", {"dos", "views", "record"}},
    {"views", {"dos", "cards", "record"}},
    // The board is the bus and the events: it knows no part that plugs into it.
    {"board", {"bios", "dos", "video", "cards", "views", "lpt", "com", "models", "record"}},
    // The recorder hears the console at the board's events and looks at what the card
    // shows; no other part hears of it.
    {"record", {"bios", "dos", "views", "lpt", "com"}},
    // The ground floor: the host and the character tables know no part above them.
    {"host", all_but(machine, "host")},
    {"charset", all_but(machine, "charset")},
    // The device models are pure and shared with the tools: nothing of the machine.
    {"models", machine},
    // What a DOS program may use, and the programs themselves: nothing inside the machine.
    {"api", machine},
    {"program",
     [] {
       std::set<std::string> s = machine;
       s.insert("models");
       return s;
     }()},
};

// Where the compiler looks for a quoted include, after the includer's own folder.
const char* const include_roots[] = {"pc/include",    "pc/src",  "pc/models",
                                     "grlib/include", "plotout", "rotate3d"};

std::optional<fs::path> resolve(const fs::path& root, const fs::path& includer,
                                const std::string& name) {
  std::vector<fs::path> tries = {includer.parent_path() / name};
  for (const char* folder : include_roots) tries.push_back(root / folder / name);
  for (const fs::path& p : tries)
    if (fs::exists(p)) return fs::weakly_canonical(p);
  return std::nullopt;
}

struct Crossing {
  std::string file;
  int line;
  std::string included, from, to;
};

// Every include of the files under `folders` of the tree at root that crosses a wall.
std::vector<Crossing> crossings(const fs::path& root, const std::vector<std::string>& folders) {
  const std::regex quoted(R"(^\s*#\s*include\s*"([^"]+)\")");
  std::vector<Crossing> found;
  for (const std::string& folder : folders) {
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      const std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".h" && ext != ".cpp")) continue;
      const std::string from = room_of(root, entry.path());
      const auto wall = walls.find(from);
      if (wall == walls.end()) continue;
      std::ifstream in(entry.path());
      int number = 0;
      for (std::string line; std::getline(in, line);) {
        ++number;
        std::smatch m;
        if (!std::regex_search(line, m, quoted)) continue;
        const auto target = resolve(root, entry.path(), m[1]);
        if (!target) continue;  // a system header or a generated one
        const std::string to = room_of(root, *target);
        if (wall->second.count(to))
          found.push_back(
              {fs::relative(entry.path(), root).generic_string(), number, m[1], from, to});
      }
    }
  }
  return found;
}

TEST(Walls, NoIncludeCrossesAWallBetweenRoomsOrIntoTheMachine) {
  const std::vector<Crossing> found =
      crossings(SOURCE_DIR, {"pc", "grlib", "plotout", "rotate3d", "icosagen", "examples"});
  for (const Crossing& c : found)
    ADD_FAILURE() << c.file << ":" << c.line << ": includes \"" << c.included << "\": " << c.from
                  << " may not reach into " << c.to;
  EXPECT_TRUE(found.empty());
}

// The check sees a crossing where one is made: a copy of the machine whose
// console includes a view and the display again.
TEST(Walls, AConsoleThatIncludesAViewAgainIsFound) {
  const fs::path copy = fs::path(testing_support::temp_dir("walls"));
  fs::copy(fs::path(SOURCE_DIR) / "pc", copy / "pc", fs::copy_options::recursive);
  {
    std::ofstream console(copy / "pc/src/dos/console.cpp", std::ios::app);
    console << "#include \"video/views/view.h\"\n#include \"video/display.h\"\n";
  }
  std::set<std::string> reached;
  for (const Crossing& c : crossings(copy, {"pc"}))
    if (c.file == "pc/src/dos/console.cpp") reached.insert(c.to);
  EXPECT_EQ(reached, (std::set<std::string>{"views", "video"}));
  fs::remove_all(copy);
}

}  // namespace
