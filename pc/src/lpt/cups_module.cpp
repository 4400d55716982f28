// The spooler module: libcups, reached as CUPS_SERVER or the client
// configuration say.
#include "lpt/cups_module.h"

#include <cups/cups.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// The reason as a phrase of a longer message: without CUPS's full stop.
int fail(const char* why, char* error, unsigned size) {
  std::snprintf(error, size, "%s", why && *why ? why : "the spooler gave no reason");
  std::size_t n = std::strlen(error);
  if (n > 0 && error[n - 1] == '.') error[n - 1] = 0;
  return 0;
}

int find(const char* printer, char* name, unsigned name_size, char* error, unsigned error_size) {
  // A spooler that is not there says so, rather than that it has no printer.
  http_t* http =
      httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1, 5000, nullptr);
  if (!http) {
    char why[512];
    std::snprintf(why, sizeof why, "no print spooler answers at %s", cupsServer());
    return fail(why, error, error_size);
  }
  cups_dest_t* dest = cupsGetNamedDest(http, printer, nullptr);
  httpClose(http);
  if (!dest) {
    if (cupsLastError() > IPP_STATUS_OK_EVENTS_COMPLETE)
      return fail(cupsLastErrorString(), error, error_size);
    return fail(printer ? "no such printer" : "no default printer", error, error_size);
  }
  std::snprintf(name, name_size, "%s", dest->name);
  // A queue that takes no job now would refuse the copy at the end.
  const char* accepting =
      cupsGetOption("printer-is-accepting-jobs", dest->num_options, dest->options);
  const bool refuses = accepting && std::strcmp(accepting, "false") == 0;
  cupsFreeDests(1, dest);
  if (refuses) return fail("the printer takes no jobs", error, error_size);
  return 1;
}

int print(const char* printer, int fd, const char* title, char* error, unsigned error_size) {
  int job = cupsCreateJob(CUPS_HTTP_DEFAULT, printer, title, 0, nullptr);
  if (job <= 0) return fail(cupsLastErrorString(), error, error_size);
  if (cupsStartDocument(CUPS_HTTP_DEFAULT, printer, job, title, CUPS_FORMAT_PDF, 1) !=
      HTTP_STATUS_CONTINUE) {
    fail(cupsLastErrorString(), error, error_size);
    cupsCancelJob2(CUPS_HTTP_DEFAULT, printer, job, 0);
    return 0;
  }
  char buffer[65536];
  off_t at = 0;
  for (ssize_t n; (n = ::pread(fd, buffer, sizeof buffer, at)) != 0; at += n) {
    if (n < 0 && errno == EINTR) {
      n = 0;
      continue;
    }
    if (n < 0 ||
        cupsWriteRequestData(CUPS_HTTP_DEFAULT, buffer, std::size_t(n)) != HTTP_STATUS_CONTINUE) {
      fail(n < 0 ? std::strerror(errno) : cupsLastErrorString(), error, error_size);
      cupsFinishDocument(CUPS_HTTP_DEFAULT, printer);
      cupsCancelJob2(CUPS_HTTP_DEFAULT, printer, job, 0);
      return 0;
    }
  }
  if (cupsFinishDocument(CUPS_HTTP_DEFAULT, printer) > IPP_STATUS_OK_EVENTS_COMPLETE)
    return fail(cupsLastErrorString(), error, error_size);
  return job;
}

constexpr PlotsuiteCupsApi kApi{kCupsApiVersion, find, print};

}  // namespace

extern "C" __attribute__((visibility("default"))) const PlotsuiteCupsApi* plotsuite_cups_api(void) {
  return &kApi;
}
