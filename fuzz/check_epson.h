// The emulated Epson printer on arbitrary bytes: no crash and no access out of
// bounds (the sanitizers watch), and the paper that comes out is sound: pages
// page.png, page-2.png, ... numbered without a gap, each a complete PNG of the
// paper's size, at least one page once anything was received, no temporary
// file left behind; a printer that cannot write its paper says so once.
//
// Input layout: when the input begins with "PNG" and is at most 64 bytes long
// the pages are written as PNG files into dir and looked at, the input fed only
// until the first page is out (slow: kept rare); when byte 0 is 'M' they go to a
// page sink and are looked at in memory (fast: no PNG encoding); otherwise they
// go to a folder that does not exist, which tests the failure path. The whole
// input, byte 0 included, is the byte stream to the printer.
#pragma once
#include <dirent.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "escp_printer.h"
#include "lpt/png_pages.h"

namespace fuzzcheck {

namespace epson_detail {

inline std::uint32_t be32(const unsigned char* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// Empty when path holds a whole PNG of the page's size.
inline std::string png_fault(const std::string& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return path + ": missing";
  unsigned char head[24] = {};
  bool got = std::fread(head, 1, sizeof head, f) == sizeof head;
  unsigned char tail[12] = {};
  bool end =
      std::fseek(f, -12, SEEK_END) == 0 && std::fread(tail, 1, sizeof tail, f) == sizeof tail;
  std::fclose(f);
  static const unsigned char signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (!got || std::memcmp(head, signature, 8) != 0 || std::memcmp(head + 12, "IHDR", 4) != 0)
    return path + ": not a PNG";
  if (be32(head + 16) != std::uint32_t(pc::print::kLetter.width) ||
      be32(head + 20) != std::uint32_t(pc::print::kLetter.height))
    return path + ": page of " + std::to_string(be32(head + 16)) + " x " +
           std::to_string(be32(head + 20)) + " pixels";
  if (!end || std::memcmp(tail + 4, "IEND", 4) != 0) return path + ": cut short";
  return {};
}

inline std::set<std::string> files_in(const std::string& dir) {
  std::set<std::string> names;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (std::string n = e->d_name; n != "." && n != "..") names.insert(n);
    closedir(d);
  }
  return names;
}

}  // namespace epson_detail

// dir: an empty folder of its own; left empty again.
inline std::string check_epson(const std::uint8_t* data, std::size_t size, const std::string& dir) {
  using namespace epson_detail;
  // Encoding a sheet as PNG costs far more than printing on it, and the
  // interpreter is the same whichever way pages go: only short inputs make
  // files, and only until the first page has come out.
  const bool paper = size >= 3 && size <= 64 && std::memcmp(data, "PNG", 3) == 0;
  const bool memory = size > 0 && data[0] == 'M';
  const std::string base = paper || memory ? dir + "/page.png" : dir + "/no such folder/page.png";
  int reports = 0;
  std::string fault;
  int written = 0;
  bool finished = false;
  int sunk = 0;  // pages handed to the sink, numbered without a gap
  {
    pc::escp::Printer printer(pc::lpt::png_pages(base), [&](const std::string&) { ++reports; });
    if (memory)
      printer.set_page_sink([&](int number, const pc::print::Sheet& sheet) {
        if (number != sunk + 1 && fault.empty())
          fault = "page " + std::to_string(number) + " after page " + std::to_string(sunk);
        sunk = number;
        // No dot lies beyond the paper's right edge (the padding bits of a row),
        // and a blank sheet has no row printed on.
        constexpr int last = pc::print::kLetter.stride() - 1;
        constexpr int spare = (8 - pc::print::kLetter.width % 8) % 8;  // bits past the edge
        constexpr std::uint8_t padding = std::uint8_t((1u << spare) - 1);
        for (int y = 0; y < pc::print::kLetter.height && fault.empty(); ++y)
          if (const std::uint8_t* row = sheet.row(y)) {
            if (sheet.blank())
              fault = "a blank sheet with row " + std::to_string(y) + " printed on";
            else if (row[last] & padding)
              fault = "a dot beyond the right edge of the paper in row " + std::to_string(y);
          }
        return true;
      });
    for (std::size_t i = 0; i < size && !(paper && printer.pages_written() >= 1); ++i)
      printer.put(data[i]);
    finished = printer.finish();
    written = printer.pages_written();
    if (printer.failed() == finished) fault = "finish() and failed() disagree";
  }
  std::set<std::string> names = files_in(dir);
  if (fault.empty()) {
    if (memory) {
      if (!finished || reports != 0)
        fault = "the page sink took every page, yet the printer failed";
      else if (written != sunk)
        fault = std::to_string(written) + " pages written, " + std::to_string(sunk) + " sunk";
      else if (written == 0)
        fault = "bytes were received but no page came out";
      else if (!names.empty())
        fault = "files made although the pages went to the sink";
    } else if (paper) {
      if (!finished || reports != 0)
        fault = "writing to a folder that exists failed";
      else if (written == 0)
        fault = "bytes were received but no page came out";
      else if (names.size() != std::size_t(written))
        fault = std::to_string(names.size()) + " files for " + std::to_string(written) + " pages";
      for (int n = 1; fault.empty() && n <= written; ++n)
        fault = png_fault(pc::lpt::page_path(base, n));
    } else if (size > 0 && (finished || reports != 1 || written != 0)) {
      fault = "unwritable paper: finish " + std::to_string(finished) + ", " +
              std::to_string(reports) + " reports, " + std::to_string(written) + " pages";
    } else if (size == 0 && (!finished || reports != 0 || written != 0)) {
      fault = "nothing received, yet pages or a report";
    }
  }
  for (const std::string& n : names) unlink((dir + "/" + n).c_str());
  return fault;
}

}  // namespace fuzzcheck
