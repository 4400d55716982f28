#include "record/gif_movie.h"

#include <gif_lib.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "host/loadable.h"
#include "host/whole_file.h"

namespace pc::record {

// clang-format off
#define PC_GIF_FUNCTIONS(X)                                                                \
  X(EGifOpen) X(EGifSetGifVersion) X(EGifPutScreenDesc) X(EGifPutExtensionLeader)          \
  X(EGifPutExtensionBlock) X(EGifPutExtensionTrailer) X(EGifGCBToExtension)                \
  X(EGifPutExtension) X(EGifPutImageDesc) X(EGifPutLine) X(EGifCloseFile)                  \
  X(GifMakeMapObject) X(GifFreeMapObject) X(GifErrorString)
// clang-format on

struct GifMovie::Library {
#define PC_GIF_POINTER(f) decltype(&::f) f = nullptr;
  PC_GIF_FUNCTIONS(PC_GIF_POINTER)
#undef PC_GIF_POINTER
  std::string error;
};

namespace {

constexpr const char* library_file = "libgif.so.7";
// A pixel that shows what the frame before left there.
constexpr GifByteType transparent = colours;
// The longest hold one frame can say, in hundredths of a second.
constexpr unsigned longest_delay = 0xFFFF;

const GifMovie::Library& library() {
  static const GifMovie::Library lib = [] {
    GifMovie::Library l;
#define PC_GIF_SYMBOL(f) host::symbol(#f, l.f),
    host::load_library(library_file, host::Where::system, {PC_GIF_FUNCTIONS(PC_GIF_SYMBOL)},
                       l.error);
#undef PC_GIF_SYMBOL
    return l;
  }();
  return lib;
}

// Why the file took no more (giflib says only that a write failed).
int write_errno = 0;

int to_file(GifFileType* gif, const GifByteType* data, int size) {
  // Through the file's stream: giflib hands over a block of 255 bytes at a time.
  std::FILE* out = static_cast<std::FILE*>(gif->UserData);
  if (size > 0 && std::fwrite(data, 1, std::size_t(size), out) == std::size_t(size)) return size;
  if (!write_errno) write_errno = errno ? errno : EIO;
  return 0;
}

std::string failure(const GifMovie::Library& lib, int code) {
  return write_errno ? std::strerror(write_errno) : lib.GifErrorString(code);
}

// A line as the next frame has it: the pixels that stay as they were shown
// transparent. Apart, so that the compiler takes it 32 pixels at once.
void unchanged_transparent(const std::uint8_t* __restrict now, const std::uint8_t* __restrict was,
                           std::uint8_t* __restrict out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = now[i] == was[i] ? transparent : now[i];
}

}  // namespace

GifMovie::GifMovie(const Library& lib, void* gif, int width, int height)
    : lib_(lib), gif_(gif), width_(width), height_(height) {
  shown_.assign(std::size_t(width) * std::size_t(height), 0);
  line_.resize(std::size_t(width));
}

GifMovie::~GifMovie() {
  if (gif_) lib_.EGifCloseFile(static_cast<GifFileType*>(gif_), nullptr);
}

std::unique_ptr<GifMovie> GifMovie::open(host::WholeFile& file, int width, int height,
                                         std::string& error) {
  const Library& lib = library();
  if (!lib.error.empty()) {
    error = lib.error;
    return nullptr;
  }
  int code = 0;
  std::FILE* out = file.stream();
  if (!out) {
    error = std::strerror(errno);
    return nullptr;
  }
  GifFileType* gif = lib.EGifOpen(out, to_file, &code);
  if (!gif) {
    error = lib.GifErrorString(code);
    return nullptr;
  }
  std::unique_ptr<GifMovie> movie(new GifMovie(lib, gif, width, height));
  lib.EGifSetGifVersion(gif, true);
  // The colour card's palette; the rest of the table, the transparent place among
  // it, is black.
  static constexpr GifColorType palette[colours] = {
      {0x00, 0x00, 0x00}, {0x00, 0x00, 0xAA}, {0x00, 0xAA, 0x00}, {0x00, 0xAA, 0xAA},
      {0xAA, 0x00, 0x00}, {0xAA, 0x00, 0xAA}, {0xAA, 0x55, 0x00}, {0xAA, 0xAA, 0xAA},
      {0x55, 0x55, 0x55}, {0x55, 0x55, 0xFF}, {0x55, 0xFF, 0x55}, {0x55, 0xFF, 0xFF},
      {0xFF, 0x55, 0x55}, {0xFF, 0x55, 0xFF}, {0xFF, 0xFF, 0x55}, {0xFF, 0xFF, 0xFF}};
  GifColorType table[2 * colours] = {};
  std::copy(std::begin(palette), std::end(palette), table);
  ColorMapObject* map = lib.GifMakeMapObject(2 * colours, table);
  if (!map) {
    error = "out of memory";
    return nullptr;
  }
  const int ok = lib.EGifPutScreenDesc(gif, width, height, 5, 0, map);
  lib.GifFreeMapObject(map);
  // Played again and again, as an animation on a page is.
  static const GifByteType netscape[] = "NETSCAPE2.0";
  static const GifByteType loop[] = {1, 0, 0};
  if (ok == GIF_ERROR || lib.EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE) == GIF_ERROR ||
      lib.EGifPutExtensionBlock(gif, 11, netscape) == GIF_ERROR ||
      lib.EGifPutExtensionBlock(gif, 3, loop) == GIF_ERROR ||
      lib.EGifPutExtensionTrailer(gif) == GIF_ERROR) {
    error = failure(lib, gif->Error);
    return nullptr;
  }
  return movie;
}

bool GifMovie::add(const std::uint8_t* picture, unsigned long long centiseconds,
                   std::string& error) {
  do {
    const unsigned delay = unsigned(std::min<unsigned long long>(centiseconds, longest_delay));
    if (!frame(picture, delay, error)) return false;
    centiseconds -= delay;
  } while (centiseconds > 0);
  return true;
}

bool GifMovie::frame(const std::uint8_t* picture, unsigned centiseconds, std::string& error) {
  auto* gif = static_cast<GifFileType*>(gif_);
  const std::size_t w = std::size_t(width_);
  // The rectangle that changed; the whole picture first, one pixel when none did
  // (a hold continued).
  int left = 0, top = 0, right = width_ - 1, bottom = height_ - 1;
  if (!first_) {
    left = width_, top = height_, right = -1, bottom = -1;
    for (int y = 0; y < height_; ++y) {
      const std::uint8_t* now = picture + std::size_t(y) * w;
      const std::uint8_t* was = shown_.data() + std::size_t(y) * w;
      if (std::memcmp(now, was, w) == 0) continue;
      // Only the part outside what is known to change needs a look.
      int a = 0, b = width_ - 1;
      while (a < left && now[a] == was[a]) ++a;
      while (b > right && now[b] == was[b]) --b;
      left = std::min(left, a), right = std::max(right, b);
      if (top > y) top = y;
      bottom = y;
    }
    if (right < 0) left = top = right = bottom = 0;
  }
  GraphicsControlBlock control{};
  control.DisposalMode = DISPOSE_DO_NOT;
  control.DelayTime = int(centiseconds);
  control.TransparentColor = first_ ? NO_TRANSPARENT_COLOR : transparent;
  GifByteType extension[4];
  const std::size_t size = lib_.EGifGCBToExtension(&control, extension);
  if (lib_.EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, int(size), extension) == GIF_ERROR ||
      lib_.EGifPutImageDesc(gif, left, top, right - left + 1, bottom - top + 1, false, nullptr) ==
          GIF_ERROR) {
    error = failure(lib_, gif->Error);
    return false;
  }
  const std::size_t n = std::size_t(right - left + 1);
  for (int y = top; y <= bottom; ++y) {
    const std::uint8_t* now = picture + std::size_t(y) * w + std::size_t(left);
    std::uint8_t* was = shown_.data() + std::size_t(y) * w + std::size_t(left);
    if (first_)
      std::memcpy(line_.data(), now, n);
    else
      unchanged_transparent(now, was, line_.data(), n);
    std::memcpy(was, now, n);
    // giflib masks the line in place: it gets a copy.
    if (lib_.EGifPutLine(gif, line_.data(), int(n)) == GIF_ERROR) {
      error = failure(lib_, gif->Error);
      return false;
    }
  }
  first_ = false;
  return true;
}

bool GifMovie::close(std::string& error) {
  auto* gif = static_cast<GifFileType*>(gif_);
  gif_ = nullptr;
  int code = 0;
  if (lib_.EGifCloseFile(gif, &code) == GIF_ERROR) {
    error = failure(lib_, code);
    return false;
  }
  return true;
}

}  // namespace pc::record
