// The machine's runs of stores against the same stores made one by one with
// peek and poke, on every card: the same bytes wherever the run goes (the
// card's memory, past its end, its mirrors, memory that is not there) and in
// every way of combining, also after the card maps its pages anew.
//
// The machine's settings are read once per process, so the cases run in a
// copy of this program for each card (suite MemoryRuns).
// nested suites: MemoryRunsOnCard.*
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <random>
#include <regex>
#include <string>
#include <vector>

#include "pc/memory.h"
#include "pc/ports.h"
#include "run.h"
#include "video/cards/card.h"

namespace {

using namespace testing_support;

std::vector<std::uint8_t> segment(std::uint16_t seg) {
  std::vector<std::uint8_t> bytes(0x10000);
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = pc::peek(seg, std::uint16_t(i));
  return bytes;
}

void fill(std::uint16_t seg, std::uint32_t seed) {
  std::mt19937 rng(seed);
  for (std::uint32_t i = 0; i < 0x10000; ++i) pc::poke(seg, std::uint16_t(i), std::uint8_t(rng()));
}

std::uint8_t combined(pc::Combine how, std::uint8_t b, std::uint8_t mask) {
  return how == pc::Combine::set     ? std::uint8_t(b | mask)
         : how == pc::Combine::clear ? std::uint8_t(b & ~mask)
                                     : std::uint8_t(b ^ mask);
}

void poke_one(std::uint16_t seg, pc::Combine how, std::uint16_t off, std::uint8_t mask) {
  pc::poke(seg, off, combined(how, pc::peek(seg, off), mask));
}

// The points of a path of two steps, one after the other, as the machine is
// to take them: each point the low half, the turn taken where the whole is
// below zero.
struct Path {
  std::uint64_t at, step, turn;
};

std::vector<std::uint32_t> points_of(Path p, std::size_t n) {
  std::vector<std::uint32_t> points;
  for (std::size_t i = 0; i < n; ++i) {
    points.push_back(std::uint32_t(p.at));
    p.at += p.step + (std::int64_t(p.at) < 0 ? p.turn : 0);
  }
  return points;
}

// A path as a line makes it: a running sum in the upper half that the two
// steps take down and up again, the point moving by one of two amounts.
Path line_path(std::mt19937& rng, std::uint32_t start, std::int32_t major, std::int32_t minor) {
  const std::int64_t dS = rng() % 50 + 1, dL = dS + rng() % 50;
  return {(std::uint64_t(dL / 2) << 32) + start,
          (std::uint64_t(-dS) << 32) + std::uint64_t(std::int64_t(major)),
          (std::uint64_t(dL) << 32) + std::uint64_t(std::int64_t(minor))};
}

// A run of each form over seg, and the same stores by peek and poke: bits
// anywhere in the segment and past 64 KB (their offsets wrap), rows of any
// offset, and runs of neighbours as a line gives them, some bytes stored more
// than once.
void expect_runs_as_pokes(std::uint16_t seg, std::uint32_t seed) {
  std::mt19937 rng(seed);
  std::int16_t rows[400];
  for (std::int16_t& r : rows) r = std::int16_t(rng());
  for (pc::Combine how : {pc::Combine::set, pc::Combine::clear, pc::Combine::invert}) {
    SCOPED_TRACE("combine " + std::to_string(int(how)));
    for (int i = 0; i < 4; ++i) {
      const Path path = line_path(rng, rng() % (1u << 20), i % 2 ? 1 : -1, 640 * (i < 2 ? 1 : -1));
      fill(seg, seed);
      for (std::uint32_t b : points_of(path, 900))
        poke_one(seg, how, std::uint16_t(b >> 3), std::uint8_t(0x80 >> (b & 7)));
      const auto by_bits = segment(seg);
      fill(seg, seed);
      pc::combine_path(seg, how, path.at, path.step, path.turn, 900);
      EXPECT_EQ(segment(seg), by_bits) << "a path of bits";

      const std::uint16_t base = std::uint16_t(rng());
      const Path on_rows = line_path(rng, (rng() % 300 + 50) << 16 | rng() % 600, 1, 65536);
      fill(seg, seed);
      for (std::uint32_t p : points_of(on_rows, 40)) {
        const std::uint32_t x = p & 0xFFFF;
        poke_one(seg, how, std::uint16_t(base + rows[p >> 16] + (x >> 3)),
                 std::uint8_t(0x80 >> (x & 7)));
      }
      const auto by_rows = segment(seg);
      fill(seg, seed);
      pc::combine_path_rows(seg, how, on_rows.at, on_rows.step, on_rows.turn, base, rows, 40);
      EXPECT_EQ(segment(seg), by_rows) << "a path on rows";
    }

    std::vector<pc::Store> stores;
    for (int i = 0; i < 600; ++i)
      stores.push_back({std::uint16_t(i % 3 || stores.empty() ? rng() : stores.back().offset + 1),
                        std::uint8_t(rng())});
    fill(seg, seed);
    for (const pc::Store& s : stores) poke_one(seg, how, s.offset, s.mask);
    const auto by_bytes = segment(seg);
    fill(seg, seed);
    pc::combine(seg, how, stores.data(), stores.size());
    EXPECT_EQ(segment(seg), by_bytes) << "bytes";
  }
}

// The segments of every card's memory, one not on a page boundary, and one
// where nothing answers.
void expect_every_segment(std::uint32_t seed) {
  for (std::uint16_t seg : {0xA000, 0xA001, 0xB000, 0xB800, 0xBC00, 0xD000}) {
    SCOPED_TRACE("segment " + std::to_string(seg));
    expect_runs_as_pokes(seg, seed++);
  }
}

}  // namespace

TEST(MemoryRunsOnCard, TheSameBytesAsPeekAndPoke) {
  pc::peek(0, 0);  // the machine on
  if (std::string(pc::video::fitted_card()) != "hercules") return expect_every_segment(1);
  // The configuration switch maps the second page in and out: a run finds
  // the memory that answers now, not what answered at the last run.
  pc::outb(0x3BF, 0x03);
  expect_every_segment(3);
  expect_runs_as_pokes(0xB000, 7);  // the last run into all 64 KB of the card
  const auto second_page = segment(0xB800);
  pc::outb(0x3BF, 0x01);
  expect_runs_as_pokes(0xB000, 8);  // now only the first half answers
  expect_every_segment(1);
  pc::outb(0x3BF, 0x03);
  EXPECT_EQ(segment(0xB800), second_page) << "stored into the page while it was mapped out";
  expect_every_segment(4);
}

TEST(MemoryRuns, EveryCard) {
  const std::string self = std::filesystem::read_symlink("/proc/self/exe");
  for (const char* card : {"ega", "cga", "hercules", "mono"}) {
    SCOPED_TRACE(card);
    RunOptions o;
    o.env = {{"PC_ADAPTER", card}};
    o.args = {"--gtest_filter=MemoryRunsOnCard.*"};
    o.timeout = 60;
    const RunResult r = run(self, o);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_TRUE(std::regex_search(r.out, std::regex(R"(\[  PASSED  \] 1 test)"))) << r.out;
  }
}
