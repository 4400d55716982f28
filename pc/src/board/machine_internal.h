// Start-up and shutdown steps of the machine's parts.
#pragma once

namespace pc {
void card_power_on();      // the card's memory mapped and its ports claimed on the bus
void display_power_on();   // the display hears the console's points and text
void display_power_off();  // PC_SCREEN if still in graphics, the view closed
void video_power_on();     // BIOS data area and the boot text screen
void console_power_on();   // terminal mode, Ctrl-C, the keyboard hearing the views' keys
void console_power_off();  // terminal given back
void printer_power_off();  // the printer finishes its paper (int17.cpp)
void serial_power_off();   // the ports finish their devices (int14.cpp)
void serial_power_on();    // the ports' time-outs in the BIOS data area (int14.cpp)
void record_power_on();    // PC_RECORD hears the console's points and text (record/)
void record_power_off();   // and takes its name whole
// Files still open for writing at the end: kept (true) or dropped (textfile.cpp).
void files_power_off(bool keep);
}  // namespace pc
