// The records of a point file: read as the C library's "%d %lf %lf %lf",
// written as printf's "%d %f %f %f\n", on the machine's text-file scanner.
#pragma once
#include <string>

#include "pc/scan.h"

namespace pointfile {

struct Record {
  std::string number;  // as printf's "%d" writes it, of any size
  double x = 0, y = 0, z = 0;
};

// One record: true only when all four fields convert. After a failure the
// reader stands where scanf would have left the stream.
inline bool read_record(pc::scan::Reader& in, Record& r) {
  return pc::scan::scan_int(in, r.number) && pc::scan::scan_double(in, r.x) &&
         pc::scan::scan_double(in, r.y) && pc::scan::scan_double(in, r.z);
}

// "%d %f %f %f\n" of a record, formatted in the writer's buffer.
inline void write_record(pc::scan::Writer& out, const std::string& number, double x, double y,
                         double z) {
  out.write(number.data(), number.size());
  char* p = out.room(3 * (pc::scan::fixed6_room + 1) + 1);
  *p++ = ' ';
  p = pc::scan::format_fixed6(p, x);
  *p++ = ' ';
  p = pc::scan::format_fixed6(p, y);
  *p++ = ' ';
  p = pc::scan::format_fixed6(p, z);
  *p++ = '\n';
  out.commit(p);
}

}  // namespace pointfile
