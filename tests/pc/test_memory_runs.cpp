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

// A run of each form over seg, and the same stores by peek and poke: offsets
// anywhere in the segment, bits past 64 KB (their offsets wrap), and runs of
// neighbours as a line gives them, some bytes stored more than once.
void expect_runs_as_pokes(std::uint16_t seg, std::uint32_t seed) {
  std::mt19937 rng(seed);
  for (pc::Combine how : {pc::Combine::set, pc::Combine::clear, pc::Combine::invert}) {
    SCOPED_TRACE("combine " + std::to_string(int(how)));
    std::vector<std::uint32_t> bits;
    std::vector<pc::Store> stores;
    for (int i = 0; i < 600; ++i) {
      const std::uint32_t b = i % 3 ? rng() % (1u << 20) : bits.empty() ? 0 : bits.back() + 1;
      bits.push_back(b);
      stores.push_back({std::uint16_t(i % 3 ? rng() : b / 8), std::uint8_t(rng())});
    }
    fill(seg, seed);
    for (std::uint32_t b : bits)
      poke_one(seg, how, std::uint16_t(b >> 3), std::uint8_t(0x80 >> (b & 7)));
    const auto by_bits = segment(seg);
    fill(seg, seed);
    pc::combine_bits(seg, how, bits.data(), bits.size());
    EXPECT_EQ(segment(seg), by_bits) << "bits";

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
