// INT 17h: the printer on LPT1. DX is the printer number; only 0 is fitted.
#include <memory>

#include "bios/services.h"
#include "board/machine_internal.h"
#include "board/reports.h"
#include "lpt/printer.h"
#include "lpt/settings.h"
#include "pc/bios.h"

namespace pc {

namespace {

constexpr std::uint8_t kNoPrinter = 0x08;  // I/O error, as a port with nothing on it

std::unique_ptr<Printer> lpt1;
bool opened = false;  // opened on first use, so an unused capture is not truncated

Printer* printer() {
  if (!opened) {
    opened = true;
    if (lpt::device_path().empty())
      report_setting("PC_LPT1 is not set: no printer attached (PC_LPT1=page.png prints on paper)");
    lpt1 = open_printer(lpt::device_path());
  }
  return lpt1.get();
}

}  // namespace

void bios_printer(Regs& regs) {
  if (regs.h.ah > 0x02) return;
  Printer* p = regs.x.dx == 0 ? printer() : nullptr;
  if (!p) {
    regs.h.ah = kNoPrinter;
    return;
  }
  switch (regs.h.ah) {
    case 0x00:
      regs.h.ah = p->print(regs.h.al);
      break;
    case 0x01:
      regs.h.ah = p->initialise();
      break;
    case 0x02:
      regs.h.ah = p->status();
      break;
  }
}

// The paper comes out; later calls find no printer.
void printer_power_off() {
  opened = true;
  if (lpt1) lpt1->finish();
  lpt1.reset();
}

}  // namespace pc
