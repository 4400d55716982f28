// BIOS services: INT 10h video, INT 11h equipment; INT 14h and 17h go to the devices.
#include "pc/bios.h"

#include "bios/int1a.h"
#include "machine_internal.h"
#include "pc/display.h"
#include "pc/machine.h"
#include "pc/memory.h"

namespace pc {

namespace {

VideoState video;
bool video_ready = false;

std::uint16_t equipment_word() {
  // One diskette drive, two serial ports, one printer; bits 4-5 the initial video mode.
  std::uint16_t w = 0x0001 | (2 << 9) | (1 << 14);
  switch (settings().adapter) {
    case Adapter::ega:
      break;  // 00: EGA with its own BIOS
    case Adapter::cga:
      w |= 0x20;
      break;  // 10: 80 x 25 colour
    case Adapter::hercules:
    case Adapter::mono:
      w |= 0x30;
      break;  // 11: 80 x 25 mono
  }
  return w;
}

void fill(std::uint16_t seg, std::uint32_t bytes, std::uint8_t even, std::uint8_t odd) {
  for (std::uint32_t i = 0; i < bytes; i += 2) {
    poke(seg, std::uint16_t(i), even);
    poke(seg, std::uint16_t(i + 1), odd);
  }
}

bool mode_supported(int mode) {
  switch (settings().adapter) {
    case Adapter::ega:
      return mode <= 3 || mode == 6 || mode == 0x10;
    case Adapter::cga:
      return mode <= 3 || mode == 6;
    default:
      return mode == 7;
  }
}

void set_mode(int mode) {
  if (!mode_supported(mode)) return;
  display::before_mode_change();
  video.mode = mode;
  video.cursor_row = video.cursor_col = 0;
  // The BIOS clears the memory of the new mode.
  if (mode == 0x10)
    fill(0xA000, 0x10000, 0, 0);
  else if (mode == 6)
    fill(0xB800, 0x4000, 0, 0);
  else if (mode == 7)
    fill(0xB000, 0x1000, 0x20, 0x07);
  else
    fill(0xB800, settings().adapter == Adapter::ega ? 0x8000 : 0x4000, 0x20, 0x07);
  poke(0x0040, 0x0049, std::uint8_t(mode));
  display::after_mode_change();
}

}  // namespace

void video_power_on() {
  if (video_ready) return;
  video_ready = true;
  bool mono = settings().adapter == Adapter::hercules || settings().adapter == Adapter::mono;
  video.mode = mono ? 7 : 3;
  std::uint16_t eq = equipment_word();
  poke(0x0040, 0x0010, std::uint8_t(eq));
  poke(0x0040, 0x0011, std::uint8_t(eq >> 8));
  poke(0x0040, 0x0049, std::uint8_t(video.mode));
  poke(0x0040, 0x004A, 80);
  poke(0x0040, 0x0087, settings().adapter == Adapter::ega ? 0x60 : 0x00);
  // The text screen the machine booted into: blank cells.
  if (mono)
    fill(0xB000, 0x1000, 0x20, 0x07);
  else
    fill(0xB800, settings().adapter == Adapter::ega ? 0x8000 : 0x4000, 0x20, 0x07);
}

const VideoState& video_state() {
  video_power_on();
  return video;
}

void int86(int number, Regs& r) {
  power_on();
  if (!video_ready) video_power_on();
  r.x.cflag = 0;
  switch (number) {
    case 0x10:
      switch (r.h.ah) {
        case 0x00:
          set_mode(r.h.al & 0x7F);
          break;
        case 0x02:
          video.cursor_row = r.h.dh;
          video.cursor_col = r.h.dl;
          break;
        case 0x0F:
          r.h.al = std::uint8_t(video.mode);
          r.h.ah = 80;
          r.h.bh = 0;
          break;
        default:
          break;
      }
      break;
    case 0x11:
      r.x.ax = equipment_word();
      break;
    case 0x14:
      bios_serial(r);
      break;
    case 0x17:
      bios_printer(r);
      break;
    case 0x1A:
      bios_timer(r);
      break;
    default:
      break;
  }
}

}  // namespace pc
