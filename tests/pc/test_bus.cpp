// The bus as a program finds it on each card: which memory answers (and where
// the same memory is seen again), which ports answer, and the Hercules card's
// second page coming and going with its configuration switch.
//
// The card is chosen once per process, so these cases run in copies of this
// program started with PC_ADAPTER set (suite BusMachines).
// nested suites: BusCard.*:BusHercules.*
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "pc/memory.h"
#include "pc/ports.h"
#include "run.h"

namespace {

using namespace testing_support;

std::uint8_t peek_at(std::uint32_t linear) {
  return pc::peek(std::uint16_t(linear >> 4), std::uint16_t(linear & 0xF));
}
void poke_at(std::uint32_t linear, std::uint8_t v) {
  pc::poke(std::uint16_t(linear >> 4), std::uint16_t(linear & 0xF), v);
}

std::string card() {
  const char* a = std::getenv("PC_ADAPTER");
  return a ? a : "";
}

// What answers at an address: nothing (FFh, stores lost), memory of its own,
// or the memory seen at another address.
struct Probe {
  std::uint32_t at;
  enum { nothing, memory, same_as } answer;
  std::uint32_t other = 0;
};

struct CardMemory {
  const char* card;
  std::vector<Probe> probes;
};

const std::vector<CardMemory>& memory_table() {
  static const std::vector<CardMemory> table = {
      {"ega",
       {{0xA0000, Probe::memory},
        {0xAFFFF, Probe::memory},
        {0xB0000, Probe::nothing},
        {0xB7FFF, Probe::nothing},
        {0xB8000, Probe::memory},
        {0xBFFFF, Probe::memory},
        {0xC0000, Probe::nothing}}},
      {"cga",
       {{0xA0000, Probe::nothing},
        {0xB0000, Probe::nothing},
        {0xB8000, Probe::memory},
        {0xBC000, Probe::same_as, 0xB8000},
        {0xBFFFF, Probe::same_as, 0xBBFFF},
        {0xC0000, Probe::nothing}}},
      {"hercules",
       {{0xA0000, Probe::nothing},
        {0xB0000, Probe::memory},
        {0xB7FFF, Probe::memory},
        {0xB8000, Probe::nothing},  // the second page is switched out at boot
        {0xBFFFF, Probe::nothing},
        {0xC0000, Probe::nothing}}},
      {"mono",
       {{0xA0000, Probe::nothing},
        {0xB0000, Probe::memory},
        {0xB1000, Probe::same_as, 0xB0000},
        {0xB7FFF, Probe::same_as, 0xB0FFF},
        {0xB8000, Probe::nothing},
        {0xC0000, Probe::nothing}}},
  };
  return table;
}

TEST(BusCard, MemoryThatAnswers) {
  const CardMemory* row = nullptr;
  for (const CardMemory& r : memory_table())
    if (card() == r.card) row = &r;
  ASSERT_NE(row, nullptr) << "runs with PC_ADAPTER set (see BusMachines)";
  std::uint8_t value = 0x11;
  for (const Probe& p : row->probes) {
    SCOPED_TRACE(testing::Message() << std::hex << p.at);
    const std::uint32_t stored_at = p.answer == Probe::same_as ? p.other : p.at;
    poke_at(stored_at, value);
    const std::uint8_t seen = peek_at(p.at);
    EXPECT_EQ(seen, p.answer == Probe::nothing ? 0xFF : value);
    value = std::uint8_t(value + 0x11);
  }
}

TEST(BusCard, PortsThatAnswer) {
  const bool hercules = card() == "hercules";
  // The Hercules status; elsewhere nobody claims the port.
  EXPECT_EQ(pc::inb(0x3BA), hercules ? 0x80 : 0xFF);
  // Its CRTC, as the BIOS left it: 80 characters a row.
  pc::outb(0x3B4, 1);
  EXPECT_EQ(pc::inb(0x3B5), hercules ? 0x50 : 0xFF);
  pc::outb(0x3B4, 0x40);  // no such register
  EXPECT_EQ(pc::inb(0x3B5), 0xFF);
  // Write-only registers, and ports no card here has: FFh, writes go nowhere.
  for (std::uint16_t port : {0x3B0, 0x3B4, 0x3B8, 0x3BF, 0x3D4, 0x3DA, 0x60}) {
    pc::outb(port, 0x00);
    EXPECT_EQ(pc::inb(port), 0xFF) << std::hex << port;
  }
}

// The configuration switch maps the second page in and out; its memory is the
// card's and keeps what was stored while it was out.
TEST(BusHercules, SecondPageFollowsTheSwitch) {
  ASSERT_EQ(card(), "hercules") << "runs with PC_ADAPTER=hercules (see BusMachines)";
  poke_at(0xB0000, 0x12);
  pc::outb(0x3BF, 0x02);
  poke_at(0xB8000, 0x34);
  poke_at(0xBFFFF, 0x56);
  EXPECT_EQ(peek_at(0xB8000), 0x34);
  EXPECT_EQ(peek_at(0xBFFFF), 0x56);
  EXPECT_EQ(peek_at(0xB0000), 0x12);  // the first page is other memory
  pc::outb(0x3BF, 0x00);
  EXPECT_EQ(peek_at(0xB8000), 0xFF);
  poke_at(0xB8000, 0x78);  // lost
  EXPECT_EQ(peek_at(0xB0000), 0x12);
  pc::outb(0x3BF, 0x03);
  EXPECT_EQ(peek_at(0xB8000), 0x34);
  EXPECT_EQ(peek_at(0xBFFFF), 0x56);
}

// ---- this program under each card ----

TEST(BusMachines, EachCard) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe");
  for (const char* a : {"ega", "cga", "hercules", "mono"}) {
    SCOPED_TRACE(a);
    RunOptions o;
    o.env = {{"PC_ADAPTER", a}};
    o.args = {std::string("--gtest_filter=BusCard.*") +
              (a == std::string("hercules") ? ":BusHercules.*" : "")};
    const RunResult r = run(self, o);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(std::regex_search(r.out, std::regex(R"(\[  PASSED  \] [1-9]\d* test)"))) << r.out;
  }
}

}  // namespace
