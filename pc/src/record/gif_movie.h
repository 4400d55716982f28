// An animated GIF made frame by frame as a run goes, by giflib (loaded on
// first use): each frame is only the rectangle that changed since the one
// before, its unchanged pixels transparent, so memory stays that of two
// pictures however long the run.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace pc::host {
class WholeFile;
}

namespace pc::record {

// The colours a picture's pixels index: the colour card's sixteen (0 black,
// 7 light grey, 15 white, as a lit pixel of a graphics page shows).
inline constexpr int colours = 16;

class GifMovie {
 public:
  // A movie of width x height pictures going to file, looping for ever. Null,
  // with the reason, when giflib cannot be loaded or the file not written.
  static std::unique_ptr<GifMovie> open(host::WholeFile& file, int width, int height,
                                        std::string& error);
  ~GifMovie();
  GifMovie(const GifMovie&) = delete;
  GifMovie& operator=(const GifMovie&) = delete;

  // The next picture (width x height colour indices), held for `centiseconds`
  // (any number: a long hold is split into frames GIF can say).
  bool add(const std::uint8_t* picture, unsigned long long centiseconds, std::string& error);
  // The trailer; false when a write failed on the way.
  bool close(std::string& error);

  // giflib's functions, loaded once.
  struct Library;

 private:
  GifMovie(const Library& lib, void* gif, int width, int height);
  bool frame(const std::uint8_t* picture, unsigned centiseconds, std::string& error);
  const Library& lib_;
  void* gif_;
  int width_, height_;
  bool first_ = true;
  std::vector<std::uint8_t> shown_;  // what a viewer shows after the last frame
  std::vector<std::uint8_t> line_;
};

}  // namespace pc::record
