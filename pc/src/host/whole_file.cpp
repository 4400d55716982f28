#include "host/whole_file.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "host/raw_sink.h"
#include "host/signals.h"

namespace pc::host {

namespace {

std::string errno_text(int e) { return write_failure(e); }

// The path up to and with its last slash; empty for a bare name.
std::string folder_prefix(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return "";
  return path.substr(0, slash + 1);
}

// The name in the folder, as a path.
std::string joined(const std::string& folder, const std::string& name) {
  return (folder == "/" ? "/" : folder + "/") + name;
}

// A name its folder cannot hold is refused before anything is written, not
// at the rename.
bool name_fits(const std::string& target, std::string& error) {
  const std::string name = target.substr(folder_prefix(target).size());
  const long most = ::pathconf(folder_of(target).c_str(), _PC_NAME_MAX);
  if (target.size() < PATH_MAX && (most <= 0 || name.size() <= std::size_t(most))) return true;
  error = errno_text(ENAMETOOLONG);
  return false;
}

}  // namespace

std::string folder_of(const std::string& path) {
  auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

namespace {

// Where the links of path end, as their texts name it, no link followed: the
// name of the file in its folder. At most 40 links, as the kernel takes.
std::string link_end(const std::string& path) {
  std::string p = path;
  for (int depth = 0; depth < 40; ++depth) {
    struct stat st {};
    if (::lstat(p.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return p;
    char buf[PATH_MAX];
    ssize_t n = ::readlink(p.c_str(), buf, sizeof buf);
    if (n <= 0 || n == ssize_t(sizeof buf)) return p;
    std::string to(buf, std::size_t(n));
    p = to[0] == '/' ? to : folder_prefix(p) + to;
  }
  return p;  // a loop of links: opening it reports so
}

// A path in the devices' folder (/dev, also through a link to it).
bool in_devices(const std::string& path) {
  std::string dir = path;
  for (;;) {
    dir = folder_of(dir);
    char real[PATH_MAX];
    if (::realpath(dir.c_str(), real)) {
      const std::string r = real;
      return r == "/dev" || r.starts_with("/dev/");
    }
    if (dir == "/" || dir == ".") return false;
  }
}

// Where a file goes: the folder its name is in, held open, and that name,
// the links that lead there followed by the kernel. A device or FIFO behind
// a link is opened by the path itself.
struct Place {
  Place() = default;
  Place(const Place&) = delete;
  Place& operator=(const Place&) = delete;
  ~Place() {
    if (dir >= 0) ::close(dir);
  }
  int dir = -1;
  std::string folder, name;  // the folder as the path names it
  bool exists = false, by_path = false;
  struct stat st {};
};

// What the place of a path is when it holds the same file as the kernel
// finds there. False, with the reason, when it cannot be written: a folder,
// a dangling link (written through, it would make a file someone else
// chose), a link the kernel will not follow, a file replaced at every look.
bool locate(const std::string& path, Place& at, std::string& error) {
  for (int attempt = 0; attempt < 8; ++attempt) {
    struct stat own {};
    const bool link = ::lstat(path.c_str(), &own) == 0 && S_ISLNK(own.st_mode);
    struct stat found {};
    if (link) {
      // The kernel follows the links, and so says which it will not.
      int fd = ::open(path.c_str(), O_PATH | O_CLOEXEC);
      if (fd < 0) {
        const int why = errno;
        struct stat end {};
        if ((why == ENOENT || why == EACCES) && ::lstat(link_end(path).c_str(), &end) != 0 &&
            errno == ENOENT)
          error = not_through_dangling;
        else
          error = errno_text(why);
        return false;
      }
      const bool seen = ::fstat(fd, &found) == 0;
      const int why = errno;
      ::close(fd);
      if (!seen) {
        error = errno_text(why);
        return false;
      }
      if (S_ISDIR(found.st_mode)) {
        error = errno_text(EISDIR);
        return false;
      }
      if (!S_ISREG(found.st_mode)) {
        at.exists = at.by_path = true;
        at.st = found;
        return true;
      }
    }
    const std::string end = link ? link_end(path) : path;
    at.folder = folder_of(end);
    at.name = end.substr(folder_prefix(end).size());
    if (at.name.empty() || at.name == "." || at.name == "..") {
      struct stat st {};
      error = errno_text(::stat(path.c_str(), &st) == 0 ? EISDIR : errno);
      return false;
    }
    if (at.dir >= 0) ::close(at.dir);
    at.dir = ::open(at.folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (at.dir < 0) {
      error = errno_text(errno);
      return false;
    }
    struct stat here {};
    if (::fstatat(at.dir, at.name.c_str(), &here, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno != ENOENT) {
        error = errno_text(errno);
        return false;
      }
      if (link) continue;  // gone since the kernel found it
      at.exists = false;
      return true;
    }
    // Another writer put a link or another file there meanwhile: looked at again.
    if (S_ISLNK(here.st_mode)) continue;
    if (link && (here.st_dev != found.st_dev || here.st_ino != found.st_ino)) continue;
    if (S_ISDIR(here.st_mode)) {
      error = errno_text(EISDIR);
      return false;
    }
    at.exists = true;
    at.st = here;
    return true;
  }
  error = "replaced each time it was looked at";
  return false;
}

}  // namespace

std::string follow_links(const std::string& path) {
  const std::string end = link_end(path);
  // A link to a pipe or socket ("pipe:[…]") names no file: the name itself leads to it.
  struct stat st {};
  if (end != path && ::lstat(end.c_str(), &st) != 0 && ::stat(path.c_str(), &st) == 0) return path;
  return end;
}

bool missing_device(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0 || errno != ENOENT) return false;
  return in_devices(link_end(path));
}

std::unique_ptr<WholeFile> WholeFile::create(const std::string& path, std::string& error) {
  // The signal ends that take the temporaries with them, and a write past the
  // file-size limit that fails rather than kills: in a tool too, which starts
  // no machine.
  install_signal_handlers();
  Place at;
  if (!locate(path, at, error)) return nullptr;
  const struct stat& st = at.st;
  const bool exists = at.exists;
  // Not truncated on opening: a file written in place is cut to its new
  // length only when complete, so that a run that fails does not leave it empty.
  // A FIFO is opened without waiting: one with no reader would hold the
  // program for ever, and a device's file is made with signals held. A FIFO
  // or device stays non-blocking: a reader that stops reading is waited for
  // with a bound, and never with the ending signals held.
  auto in_place = [&]() -> std::unique_ptr<WholeFile> {
    const bool fifo = S_ISFIFO(st.st_mode);
    const int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY | (fifo ? O_NONBLOCK : 0);
    int fd = at.by_path ? ::open(path.c_str(), flags) : ::openat(at.dir, at.name.c_str(), flags);
    if (fd < 0) {
      error = fifo && errno == ENXIO ? "no reader on the FIFO" : errno_text(errno);
      return nullptr;
    }
    struct stat opened {};
    const bool slow = ::fstat(fd, &opened) == 0 && !S_ISREG(opened.st_mode);
    if (slow) ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    auto file = std::unique_ptr<WholeFile>(new WholeFile(fd, -1, "", ""));
    file->slow_ = slow;
    return file;
  };
  if (exists && !S_ISREG(st.st_mode)) return in_place();
  if (exists && ::faccessat(at.dir, at.name.c_str(), W_OK, AT_EACCESS) != 0) {
    error = errno_text(errno);
    return nullptr;
  }
  const std::string target = joined(at.folder, at.name);
  if (!exists && !name_fits(target, error)) return nullptr;

  // Beside the file, so that the rename stays on its disk; a short name, so
  // that it fits wherever the file's own name fits.
  static unsigned counter = 0;
  std::string temp;
  int fd = -1, why = 0;
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp = "~" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp";
    fd = ::openat(at.dir, temp.c_str(),
                  O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY, 0666);
    why = errno;
    if (fd >= 0 || why != EEXIST) break;
  }
  if (fd < 0) {
    // No new file in that folder: a file the user may write is written in
    // place, as a plain write would.
    if (exists) return in_place();
    error = errno_text(why);
    return nullptr;
  }
  // A replaced file keeps its permissions, owner and group; a new one gets
  // those of any new file.
  bool copy_back = false;
  if (exists) {
    ::fchmod(fd, st.st_mode & 07777);
    copy_back = st.st_nlink > 1 || ::fchown(fd, st.st_uid, st.st_gid) != 0;
    if (!copy_back) ::fchmod(fd, st.st_mode & 07777);  // a change of owner clears set-id bits
  }
  auto file = std::unique_ptr<WholeFile>(new WholeFile(fd, at.dir, at.name, temp));
  at.dir = -1;  // the file's now
  file->mark_ = mark_for_removal(joined(at.folder, temp));
  file->copy_back_ = copy_back;
  return file;
}

WholeFile::WholeFile(int fd, int dir, std::string name, std::string temp)
    : fd_(fd), dir_(dir), name_(std::move(name)), temp_(std::move(temp)) {}

WholeFile::~WholeFile() {
  discard();
  if (dir_ >= 0) ::close(dir_);
}

bool WholeFile::write(const void* data, std::size_t size) {
  if (failed_errno_ || done_ || fd_ < 0) {
    errno = failed_errno_ ? failed_errno_ : EBADF;
    return false;
  }
  if (slow_) {
    int why;
    {
      // A reader that has gone is a write error (EPIPE), not the end of the program.
      BlockSigpipe block;
      if (write_waiting(fd_, data, size, device_wait, true) == Wait::done) return true;
      why = errno;
    }
    errno = why;
  } else {
    const auto* p = static_cast<const char*>(data);
    for (;;) {
      if (size == 0) return true;
      const ssize_t n = ::write(fd_, p, size);
      if (n > 0) {
        p += n;
        size -= std::size_t(n);
      } else if (n == 0 || errno != EINTR) {
        if (n == 0) errno = EIO;
        break;
      }
    }
  }
  failed_errno_ = errno ? errno : EIO;
  return false;
}

ssize_t WholeFile::stream_write(void* self, const char* data, std::size_t size) {
  // 0, never -1, on failure: the C library takes a negative count as bytes
  // written and then reads before the caller's data.
  return static_cast<WholeFile*>(self)->write(data, size) ? ssize_t(size) : 0;
}

std::FILE* WholeFile::stream() {
  if (!stream_ && !done_) {
    cookie_io_functions_t io{};
    io.write = stream_write;
    stream_ = fopencookie(this, "wb", io);
  }
  return stream_;
}

bool WholeFile::commit(std::string& error) {
  if (done_) {
    error = errno_text(EBADF);
    return false;
  }
  int why = 0;
  bool ok = true;
  if (stream_) {
    errno = 0;
    ok = std::fflush(stream_) == 0 && !std::ferror(stream_);
    if (!ok) why = errno;
  }
  done_ = true;
  if (failed_errno_) ok = false, why = failed_errno_;
  struct stat st {};
  const bool regular = ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode);
  if (ok && regular && temp_.empty()) {
    const off_t end = ::lseek(fd_, 0, SEEK_CUR);
    if (end < 0 || ::ftruncate(fd_, end) != 0) {
      ok = false;
      why = errno;
    }
  }
  if (ok && regular && ::fsync(fd_) != 0) {
    ok = false;
    why = errno;
  }
  if (stream_) std::fclose(stream_);  // flushed: nothing is written now
  if (::close(fd_) != 0 && ok) {
    ok = false;
    why = errno;
  }
  stream_ = nullptr;
  fd_ = -1;
  if (!temp_.empty()) {
    HoldSignals hold;  // the temporary is renamed or removed, never left
    if (ok && copy_back_) {
      ok = copy_into_target(why);
      ::unlinkat(dir_, temp_.c_str(), 0);
    } else if (ok && ::renameat(dir_, temp_.c_str(), dir_, name_.c_str()) != 0) {
      ok = false;
      why = errno;
    }
    if (!ok) ::unlinkat(dir_, temp_.c_str(), 0);
    unmark_for_removal(mark_);
  }
  if (!ok) error = errno_text(why);
  return ok;
}

// The finished temporary, written into the file itself from its start.
bool WholeFile::copy_into_target(int& why) {
  int from = ::openat(dir_, temp_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  int to = from < 0 ? -1 : ::openat(dir_, name_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
  bool ok = from >= 0 && to >= 0;
  char buf[65536];
  for (ssize_t n; ok && (n = ::read(from, buf, sizeof buf)) != 0;) {
    ok = n > 0 || errno == EINTR;
    for (ssize_t put = 0; ok && n > 0 && put < n;) {
      ssize_t k = ::write(to, buf + put, std::size_t(n - put));
      ok = k > 0 || (k < 0 && errno == EINTR);
      if (k > 0) put += k;
    }
  }
  if (ok && ::fsync(to) != 0) ok = false;
  if (!ok) why = errno;
  if (to >= 0 && ::close(to) != 0 && ok) ok = false, why = errno;
  if (from >= 0) ::close(from);
  return ok;
}

void WholeFile::discard() {
  if (done_) return;
  done_ = true;  // what the stream still holds is not written
  if (stream_) std::fclose(stream_);
  ::close(fd_);
  stream_ = nullptr;
  fd_ = -1;
  if (!temp_.empty()) {
    ::unlinkat(dir_, temp_.c_str(), 0);
    unmark_for_removal(mark_);
  }
}

bool can_create(const std::string& path, std::string& error) {
  Place at;
  if (!locate(path, at, error)) return false;
  // A device or FIFO is only looked at: opening a FIFO could wait for a
  // reader. A file that exists may be written in place if need be.
  if (at.exists) {
    const int ok = at.by_path ? ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS)
                              : ::faccessat(at.dir, at.name.c_str(), W_OK, AT_EACCESS);
    if (ok == 0) return true;
    error = errno_text(errno);
    return false;
  }
  if (!name_fits(joined(at.folder, at.name), error)) return false;
  const std::string probe = "~" + std::to_string(::getpid()) + ".tmp";
  int fd =
      ::openat(at.dir, probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0 && errno != EEXIST) {
    error = errno_text(errno);
    return false;
  }
  if (fd >= 0) {
    ::close(fd);
    ::unlinkat(at.dir, probe.c_str(), 0);
  }
  return true;
}

}  // namespace pc::host
