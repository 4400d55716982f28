// The spooler module: libcups, reached as CUPS_SERVER or the client
// configuration say.
#include "lpt/cups_module.h"

#include <cups/cups.h>
#include <time.h>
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

// A spooler that is up answers the few small queries of a lookup within
// milliseconds, over a network well within a second; one that takes longer
// than this is taken as not answering, rather than leaving the program hang
// for libcups's own minute for each of them.
constexpr double kAnswerSeconds = 5.0;
// How often a wait looks whether a Ctrl-C came.
constexpr int kSliceMs = 100;

double now() {
  timespec t{};
  ::clock_gettime(CLOCK_MONOTONIC, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

struct Wait {
  double deadline;
  int (*stopped)(void);
  bool timed_out = false, interrupted = false;
  // Whether to wait on: false once the bound has passed or a Ctrl-C came.
  bool goes_on() {
    if (stopped && stopped())
      interrupted = true;
    else if (now() >= deadline)
      timed_out = true;
    return !interrupted && !timed_out;
  }
};

int wait_on(http_t*, void* wait) { return static_cast<Wait*>(wait)->goes_on() ? 1 : 0; }

// The connection to the spooler, within the bound (a refusal comes at once).
// Not in slices: each would start the connection again, and one over a slow
// network might never be made.
http_t* connect(Wait& wait) {
  const int ms = int((wait.deadline - now()) * 1000);
  http_t* http = httpConnect2(cupsServer(), ippPort(), nullptr, AF_UNSPEC, cupsEncryption(), 1,
                              ms > 1 ? ms : 1, nullptr);
  if (http) httpSetTimeout(http, kSliceMs * 1e-3, wait_on, &wait);
  return http;
}

// The server as libcups reaches it: a local socket's path, or the host with
// its port, which cupsServer() alone leaves out.
void server(char* text, unsigned size) {
  const char* host = cupsServer();
  if (host[0] == '/')
    std::snprintf(text, size, "%s", host);
  else
    std::snprintf(text, size, "%s:%d", host, ippPort());
}

int find(const char* printer, char* name, unsigned name_size, char* error, unsigned error_size,
         int (*stopped)(void)) {
  Wait wait{now() + kAnswerSeconds, stopped};
  // A spooler that is not there, or does not answer, says so, rather than
  // that it has no printer.
  auto unanswered = [&] {
    char at[300], why[512];
    server(at, sizeof at);
    if (wait.interrupted)
      std::snprintf(why, sizeof why, "the wait for the print spooler at %s was stopped by Ctrl-C",
                    at);
    else
      std::snprintf(why, sizeof why, "no print spooler answers at %s", at);
    return fail(why, error, error_size);
  };
  http_t* http = connect(wait);
  if (!http) return unanswered();
  // First a question every spooler answers at once: the lookup below asks
  // again on a connection of libcups's own, with its minute of waiting,
  // when its first question goes unanswered.
  ippDelete(cupsDoRequest(http, ippNewRequest(IPP_OP_CUPS_GET_DEFAULT), "/"));
  if (wait.interrupted || wait.timed_out) {
    httpClose(http);
    return unanswered();
  }
  cups_dest_t* dest = cupsGetNamedDest(http, printer, nullptr);
  httpClose(http);
  if (wait.interrupted || wait.timed_out) {
    if (dest) cupsFreeDests(1, dest);
    return unanswered();
  }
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
