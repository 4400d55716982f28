// What every emulated printer model offers the ends of the parallel port:
// it takes the bytes the computer prints and the port's INIT line, prints
// them on paper (paper.h) and hands the sheets to a page sink as they come
// out, says once when its paper cannot be written, and finishes at power off.
// The models are chosen from one table; the ends never know which one prints.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "paper.h"

namespace pc::print {

// Called with a one-line message the first time the paper cannot be written.
using Report = std::function<void(const std::string&)>;

// The character table a printer's switches choose for its upper half:
// code page 866 or 437 as the PC graphics table, or the italic table.
enum class Charset { cp866, cp437, italic };

class Model {
 public:
  Model(std::unique_ptr<PageSink> sink, Report report);
  virtual ~Model();
  Model(const Model&) = delete;
  Model& operator=(const Model&) = delete;

  virtual void put(std::uint8_t byte) = 0;
  // The INIT line of the port: the printer as at power-on, also ending a command.
  virtual void initialise() = 0;
  // The character table its switches choose, from now on and at every reset.
  virtual void set_charset(Charset) {}
  // Writes the pages still held; the paper is then taken out. True when every
  // page was written.
  virtual bool finish() = 0;
  bool failed() const { return failed_; }
  // What the printer says of its work once it has finished, a line each: dots
  // it could not print, commands it did not understand. Empty when all went on paper.
  virtual std::vector<std::string> remarks() const { return {}; }
  int pages_written() const { return pages_written_; }

  // Finished pages go to check instead of the sink (for checks of the paper
  // itself): the page number from 1 and the sheet. False counts as a failed page.
  using PageCheck = std::function<bool(int number, const Sheet& sheet)>;
  void set_page_sink(PageCheck check);

 protected:
  // A sheet leaves the printer, to the sink; the first failure is reported.
  bool hand_out(int number, const Sheet& sheet);
  // Every sheet is out: the sink writes what it holds. True when nothing failed.
  bool close_sink();

 private:
  std::unique_ptr<PageSink> sink_;
  Report report_;
  bool failed_ = false;
  int pages_written_ = 0;
};

// A row of the table of printer models: the word a setting names it by, a
// line of help, and the model made on the given paper.
struct ModelRow {
  const char* word;
  const char* help;
  std::unique_ptr<Model> (*make)(std::unique_ptr<PageSink> sink, Report report,
                                 const PaperSize& paper);
};

// Every printer model, the default first.
std::span<const ModelRow> models();

}  // namespace pc::print
