// What every emulated plotter model offers (its language: HP-GL, or HP-GL/2):
// it takes the bytes of its instruction stream, draws what the pen puts on
// paper on a drawing (drawing.h), keeps the time its mechanics take, answers
// the output instructions and counts what the plot cost. The models are
// chosen from one table; the line in modelled time (plotter_line.h) and the
// ends of the serial port serve any of them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "drawing.h"

namespace pc::plot {

// The sheet a setting puts in the plotter; each model knows its limits on it.
// letter is ANSI A (8.5 x 11 in), tabloid ANSI B (11 x 17 in).
enum class Paper { none, a4, a3, letter, tabloid };

// What a model sees of the serial line it is at the end of, for its
// device-control instructions (ESC . letter), which are acted on as they
// arrive, outside the buffer.
class DeviceLine {
 public:
  virtual std::size_t free_bytes() const = 0;
  virtual std::size_t buffer_size() const = 0;
  virtual bool buffer_empty() const = 0;
  virtual std::uint64_t bytes_lost() const = 0;
  // The buffer as the model's configuration asks it (bytes; at most its
  // memory, at least what it holds now).
  virtual void resize_buffer(std::size_t bytes) = 0;
  virtual void discard_buffer() = 0;  // what waits in it is dropped, not drawn
  // Programmed off, the plotter takes nothing but device control.
  virtual void set_on(bool on) = 0;

 protected:
  ~DeviceLine() = default;
};

// How a byte of a device-control instruction was taken.
enum class Control : std::uint8_t {
  more,             // part of the instruction, which goes on
  done,             // its last byte
  data,             // not part of it: the instruction is over and the byte is data
  escape_and_data,  // an escape that began no device control: both bytes are data
};

// What a plot cost, for the report at the end.
struct Figures {
  std::uint64_t instructions = 0;
  // pen_down_m is ink: pen-down moves as far as they lie inside the hard-clip
  // limits; commanded_down_m is their whole length as sent. pen_up_m is the
  // carriage's travel with the pen up, there too.
  double pen_down_m = 0, commanded_down_m = 0, pen_up_m = 0;
  double seconds = 0;            // the mechanics alone here; the line's front adds its waits
  std::uint64_t clipped = 0;     // pen-down moves cut at the hard-clip limits
  std::uint64_t bytes_lost = 0;  // arrived while the buffer was full
  std::string text() const;      // one line, for standard error and the drawing's metadata
};

class Language {
 public:
  virtual ~Language() = default;

  virtual void put(std::uint8_t byte) = 0;
  // A run of bytes, as put one by one; a model may take them in one loop.
  virtual void put(const std::uint8_t* bytes, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i) put(bytes[i]);
  }
  virtual void end() = 0;  // end of the stream: the last instruction may lack its terminator

  // The time the mechanics took for the bytes put since the last call, in seconds.
  virtual double take_time() = 0;
  // The answer the plotter has to send back (it ends in CR), taken from its
  // output buffer; empty when none came since the last call.
  virtual std::string take_answer() = 0;
  virtual bool answered() const = 0;
  // Whether any instruction but the output instructions came: a plotter only
  // asked questions has nothing to show.
  virtual bool instructed() const = 0;
  virtual const Figures& figures() const = 0;
  // The instructions that came but were not drawn, by name with how often,
  // in alphabetical order ("BZ 1, PW 2"); empty when there were none.
  virtual std::string not_drawn() const = 0;
  // The sheet it draws on, with this model's limits.
  virtual const Sheet& sheet() const = 0;
  // A dot of a pen lowered and not moved goes on paper now: called before
  // the drawing so far is written.
  virtual void flush_ink() = 0;
  // The bytes from an ESC on, as they arrive on the line, until the model
  // says the instruction is over; an answer it makes is taken with
  // take_answer() at once.
  virtual Control control(std::uint8_t byte, DeviceLine& line) = 0;
  // The buffer the model has, in bytes.
  virtual std::size_t buffer_bytes() const = 0;
};

class Line;
struct LineConfig;

// A row of the table of plotter models: the word a setting names it by, a
// line of help, the sheets it takes, the model alone (for a viewer), and the model at the end of
// a serial line in modelled time, made for this model so that the bytes it
// takes one by one cost no call through the interface.
struct ModelRow {
  const char* word;
  const char* help;
  std::span<const Paper> papers;  // the sheets it takes, its usual one first
  std::unique_ptr<Language> (*make)(Drawing& drawing, Paper paper);
  std::unique_ptr<Line> (*make_line)(const LineConfig& config, Drawing& drawing);
};

// Every plotter model, the default first.
std::span<const ModelRow> models();

}  // namespace pc::plot
