// What the spooler module (plotsuite-cups.so, built against libcups)
// offers: finding the system's printer and giving it a PDF document as one
// job. Plain C types, so that the module and its user need agree on nothing else.
#pragma once

extern "C" {

struct PlotsuiteCupsApi {
  int version;  // kCupsApiVersion
  // Whether the spooler answers and knows the printer (null: its default
  // one) and the printer takes jobs; its name goes to name. 0 with the
  // reason otherwise. The wait for the spooler has a short bound, and ends
  // as soon as stopped (when not null) returns non-zero.
  int (*find)(const char* printer, char* name, unsigned name_size, char* error, unsigned error_size,
              int (*stopped)(void));
  // Sends what fd holds (from its start) as one PDF job; the job's number,
  // or 0 with the reason when the spooler did not take it.
  int (*print)(const char* printer, int fd, const char* title, char* error, unsigned error_size);
};

const PlotsuiteCupsApi* plotsuite_cups_api(void);
}

constexpr int kCupsApiVersion = 2;
