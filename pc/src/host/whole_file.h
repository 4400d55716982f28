// Files replaced whole or not at all, the one way the machine writes a file
// that a person keeps: the screen image, the printed pages, the plotter's
// drawing, and every file a program opens for writing.
//
// The new contents go to a temporary beside the file, which takes the file's
// name only when everything reached the disk. A link keeps pointing at the
// file it names (the file behind it is replaced), the kernel following it; a
// dangling link is not written through; a device or FIFO, which
// cannot be renamed over, is written in place, with a bounded wait when it
// takes nothing (raw_sink.h: host::device_wait); a file the user may not write
// is not replaced behind their back; a signal that ends the program takes
// the temporary with it. A file with other hard links, or whose owner the
// new file cannot be given, keeps its inode: the finished contents are
// written into it.
#pragma once
#include <cstdio>
#include <memory>
#include <string>

namespace pc::host {

class WholeFile {
 public:
  // The file that replaces path (a host path) once committed. Null when it
  // cannot be made, with the reason in error (strerror's words, or
  // not_through_dangling).
  static std::unique_ptr<WholeFile> create(const std::string& path, std::string& error);
  ~WholeFile();  // not committed: discarded
  WholeFile(const WholeFile&) = delete;
  WholeFile& operator=(const WholeFile&) = delete;

  // All of data, or false with errno set (ETIMEDOUT when a FIFO or device
  // took nothing for host::device_wait seconds, EINTR when a Ctrl-C cut the
  // wait short); after a failure nothing more is written.
  bool write(const void* data, std::size_t size);
  // A binary stdio stream whose writes are write(), made on first use and
  // owned here.
  std::FILE* stream();
  // Written in place: a device, a FIFO, or a file in a folder that takes no
  // new file.
  bool in_place() const { return temp_.empty(); }

  // Everything written goes to the disk and the file takes its name (a file
  // written in place is cut to what was written). False, with the reason,
  // when a write failed on the way; the name then shows what it showed
  // before (a file written in place keeps what reached it, over its old bytes).
  bool commit(std::string& error);
  // Gives up: the temporary goes, the named file stays as it was.
  void discard();

 private:
  WholeFile(int fd, int dir, std::string name, std::string temp);
  static ssize_t stream_write(void* self, const char* data, std::size_t size);
  int fd_;
  bool slow_ = false;     // a FIFO or device: its writes may wait
  int failed_errno_ = 0;  // of the first write that failed
  std::FILE* stream_ = nullptr;
  int dir_;           // the folder the file is named in
  std::string name_;  // its name there
  std::string temp_;  // the temporary's name there; empty when written in place
  int mark_ = -1;
  bool done_ = false;
  // The file has other names (hard links) or an owner the new one cannot
  // get: the finished contents are written into it instead of a rename.
  bool copy_back_ = false;
  bool copy_into_target(int& why);
};

// Why a WholeFile is not made at a link that leads to nothing.
inline constexpr const char* not_through_dangling = "not writing through a dangling link";

// Whether a WholeFile could be made at path now; leaves nothing behind.
bool can_create(const std::string& path, std::string& error);

// The folder a path names its file in ("." for a bare name).
std::string folder_of(const std::string& path);

// The file a path leads to when its links are followed (the path itself
// when it is no link); the end may not exist yet. A name to show or compare,
// never one to write to.
std::string follow_links(const std::string& path);

// Whether path, also through links, names nothing in the devices' folder
// (/dev): a device that is absent (an adapter unplugged), never a file to make.
bool missing_device(const std::string& path);

}  // namespace pc::host
