// INT 1Ah: the system timer's tick count. The PC's timer ticks 1193182 / 65536
// times a second (about 18.2) and the BIOS counts the ticks since midnight,
// starting again at 1800B0h ticks (one day) with the midnight flag set. Here
// the count at power on comes from the host's local time of day and goes on
// with the monotonic clock, so that a change of the host's clock meanwhile
// does not make it jump.
#include <time.h>

#include <cstdint>

#include "bios/services.h"
#include "board/power.h"
#include "pc/bios.h"
#include "pc/memory.h"

namespace pc {

namespace {

constexpr std::uint64_t ticks_per_day = 0x1800B0;

std::int64_t monotonic_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

struct Clock {
  std::int64_t start_ns = 0;        // the monotonic clock at power on
  std::int64_t since_midnight = 0;  // local time of day at power on, ns
  std::uint64_t last_ticks = 0;     // ticks at the previous read (or at power on)
  bool read_before = false;

  Clock() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    start_ns = monotonic_ns();
    tzset();
    tm local{};
    time_t seconds = now.tv_sec;
    localtime_r(&seconds, &local);
    std::int64_t day_seconds = local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
    since_midnight = day_seconds * 1000000000 + now.tv_nsec;
    last_ticks = ticks();
  }

  // Ticks since the midnight before power on.
  std::uint64_t ticks() const {
    auto ns = static_cast<unsigned __int128>(since_midnight + (monotonic_ns() - start_ns));
    return std::uint64_t(ns * 1193182 / (65536 * static_cast<unsigned __int128>(1000000000)));
  }
};

// Read at power on: the machine starts with the program.
Clock clock_at_power_on;

}  // namespace

void bios_timer(Regs& r) {
  if (r.h.ah != 0x00) return;  // only reading the count
  Clock& c = clock_at_power_on;
  std::uint64_t now = c.ticks();
  if (c.read_before && now == c.last_ticks && !detail::modelled_wait) {
    // A program that polls the count waits for it: the host gets the core
    // meanwhile. Not for a device in modelled time, which is ready at the
    // program's next look.
    timespec nap{0, 1000000};
    nanosleep(&nap, nullptr);
    now = c.ticks();
  }
  // The midnight flag in the data area is set when a day has passed since the last read.
  if (now / ticks_per_day != c.last_ticks / ticks_per_day) poke(0x0040, 0x0070, 1);
  c.last_ticks = now;
  c.read_before = true;

  auto count = std::uint32_t(now % ticks_per_day);
  for (int i = 0; i < 4; ++i) poke(0x0040, std::uint16_t(0x006C + i), std::uint8_t(count >> 8 * i));
  r.x.cx = std::uint16_t(count >> 16);
  r.x.dx = std::uint16_t(count);
  r.h.al = peek(0x0040, 0x0070);
  poke(0x0040, 0x0070, 0);
}

}  // namespace pc
