// A view: one place where graphics mode is shown (a window, the terminal as
// sixel graphics or braille, nowhere). The display chooses one from its table
// when graphics is first shown and forwards the card's changes and the
// console's points to it; each view paces and draws itself (the terminal's
// views through their base, TerminalPicture).
#pragma once
#include <atomic>
#include <ctime>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "host/terminal.h"
#include "video/monitor.h"
#include "video/page.h"

namespace pc::display {

class View {
 public:
  virtual ~View() = default;

  // A graphics page is shown (graphics entered, a new layout, a key wait): the
  // whole picture now. True when the view took the page as memory holds it.
  virtual bool show(const Layout& page) = 0;
  // The card shows no graphics page: the picture is put away.
  virtual void hide() = 0;
  // At a DOS point while the page is shown, when memory was stored into or the
  // view said it is due: what changed, at the view's own pace. True when it
  // took the page as memory holds it.
  virtual bool refresh(const Layout& page, bool stored) = 0;
  // A wait of the console was cut short (a stop and continue, a resize).
  virtual void interrupted(const Layout&) {}
  // The page is about to be left (a new mode): a view that has not shown it as
  // memory holds it (`stored`: stored into since the view last took it) shows
  // it once, whole, so that the finished picture is seen.
  virtual void leaving(const Layout&, bool) {}
  // Looks whether the view has stopped working (a window that did not open):
  // true, with the reason, once; the display then shows graphics elsewhere.
  virtual bool failed(std::string&) { return false; }
  // It had worked before it failed (a window whose desktop has gone).
  virtual bool lost() const { return false; }
  // At exit.
  virtual void close() {}

  // Set (from any thread, or a signal handler) when the view has work at the
  // next DOS point though nothing was stored: a refresh of its pace is due.
  std::atomic<bool> due{false};
};

// The page seen by a view now: a copy of its segment, made on the program's thread.
Segment& page_copy(const Layout& page);
Frame decode_now(const Layout& page);

// A view as the table of views (table.cpp) has it, in the order `auto` tries
// them: the first that can work here is made; one that cannot be made, or
// stops working, is said once with what shows graphics instead, and the next
// that can work here is made.
struct ViewModel {
  const char* word;  // PC_DISPLAY's name for it
  bool (*here)();    // whether `auto` tries it here
  // Null, with the reason, when the view cannot work.
  std::unique_ptr<View> (*make)(std::string& why);
  const char* cannot;        // said with the reason when it cannot work
  const char* lost;          // or when it stops working
  const char* (*instead)();  // and what shows graphics then, here
};
std::span<const ViewModel> view_models();
// The view PC_DISPLAY names; null for `auto`.
const ViewModel* named_view();

// What a terminal on standard output and input says it can show
// (terminal_query.cpp): asked once, in one exchange with a bounded wait, by the
// first view that needs it (keys typed meanwhile go back to the keyboard).
// Sizes are 0 x 0 where it did not say.
struct TerminalSays {
  bool answered = false;  // it answered at all
  bool kitty = false, sixel = false;
  bool sync = false;          // it has synchronized output (mode 2026)
  bool held_back = false;     // tmux lets no images through
  bool placeholders = false;  // inside tmux: it places images by cells of text
  int multiplexer_id = 0;     // what the multiplexer answered to its name
  monitor::Size sixel_max;    // the largest sixel image it draws now
  monitor::Size area, cell;   // its text area and its cell in pixels
  monitor::Size cells;        // its text area in cells
  // The cell in pixels as the answers give it (the cell, else the text area
  // in pixels by cells, else the sixel area where it is the text area, which
  // the kernel's size may not be: it can hold the terminal's border); 0 x 0
  // when they do not. And the largest sixel image where that is a limit of
  // its own, not the text area.
  monitor::Size cell_size, sixel_cap;
};
const TerminalSays& terminal_says();
// Why images cannot be shown when tmux holds them back, with the setting that
// lets them through.
extern const char* const held_back;
// What it said, without asking: nothing when it was not asked.
const TerminalSays& terminal_said();
bool terminal_shows_kitty();
bool terminal_shows_sixel();

// The base of the views that draw in the terminal's alternate screen: it
// enters and leaves it, tells a new terminal size, draws anew after a stop or
// a resize, and decides when a view draws while the program draws. A view
// says its pace and draws.
class TerminalPicture : public View {
 public:
  struct Pace {
    long long every_ms = 0;  // one drawing in this time at most
    // Each drawing is one whole image, which the terminal takes whole: a new
    // one is sent only when the terminal has taken the last.
    bool whole_images = false;
    // The images are made on a thread of the view's own, which sets `due`
    // every every_ms: then the image made meanwhile goes out (made()) and the
    // page is handed over for the next (update()).
    bool made_elsewhere = false;
  };

  explicit TerminalPicture(Pace pace);
  ~TerminalPicture() override;
  bool show(const Layout& page) final;
  void hide() final;
  bool refresh(const Layout& page, bool stored) final;
  void interrupted(const Layout& page) final;
  void leaving(const Layout& page, bool stored) final;
  void close() override;

 protected:
  // The whole picture, in the alternate screen.
  virtual void draw(const Layout& page) = 0;
  // Memory was stored into and the pace allows a drawing: what changed (all
  // anew unless the view knows better), or, for a view whose images are made
  // elsewhere, the page handed over. True when the page as memory holds it was
  // taken.
  virtual bool update(const Layout& page) {
    draw(page);
    return true;
  }
  // A view whose images are made elsewhere: the image made since, if there is
  // one (else image is left empty).
  virtual void made(std::string& image) { image.clear(); }

  // The terminal's size now; true (and the screen cleared into out) when it is
  // not the size of the last drawing, or this is the first.
  bool new_size(std::string& out);
  // For the views of text cells: true when the screen is drawn anew, for a new
  // size or because the console's text went to the terminal over the picture.
  bool fresh_cells(std::string& out);
  // The console's last lines at the bottom, in half the rows at most, once the
  // screen is fresh: the rows they take.
  int words_under(std::string& out);
  // Row r of the picture, at row and col of the terminal, when it is not what
  // shown[r] holds; out goes to the terminal a few kilobytes at a time.
  static void send_row(std::string& out, std::vector<std::string>& shown, std::size_t r,
                       std::string line, int row, int col);
  const host::terminal::Size& size() const { return size_; }
  // Sent to the terminal; false once it has failed.
  static bool send(const std::string& bytes);
  // An image's sequences sent, through a multiplexer's passthrough.
  static bool send_image(const std::string& place, const std::string& image);
  // For a picture of pixels: the largest 4:3 that fits the terminal's pixels
  // above its last row (an image that reaches the last row scrolls the
  // screen), the largest image it says it draws (`cap`, 0 x 0 for none) and
  // the largest monitor's, centred on whole cells. The cell is the one the
  // terminal says, else its text area's share, else the kernel's; a terminal
  // that says no size in pixels at all gets the monitor's picture of the page
  // at the top left. Into picture_ and place_ (the cursor there), the screen
  // cleared into out when the terminal has a new size.
  void place(std::string& out, const Layout& page, monitor::Size cap = {});
  std::string place_;
  monitor::Size picture_;
  // The cell the picture was fitted in (0 x 0 when the terminal says no
  // pixels), and its top left cell: width the column, height the row.
  monitor::Size cell_, place_at_;

 private:
  // The terminal may show something else than was drawn: it was resized, or a
  // stop gave it back.
  bool stale() const;
  // A refresh at the view's pace: by the clock, or when its thread says.
  bool paced(const Layout& page, bool stored);
  bool paced_elsewhere(const Layout& page, bool stored);
  // Whether every_ms have passed since the last drawn_now().
  bool time_to_draw() const;
  void drawn_now();
  // Bytes still on their way to the terminal: a new image waits for them.
  static bool terminal_busy();
  // A drawing's bytes held by a terminal with synchronized output until it ends.
  void begin_frame();
  void end_frame();

  const Pace pace_;
  host::terminal::Size size_;
  unsigned text_ = 0;  // the console's text drawn (teletype::version)
  timespec drawn_at_{};
  std::string waiting_;  // an image made elsewhere, not yet sent
  bool sized_ = false;
  bool current_ = false;  // the terminal got the page as memory held it at the last store
  bool entered_ = false;  // put in the alternate screen and not taken away by us
};

}  // namespace pc::display
