// A window titled "pane_host" holding one editing pane over a file, for end-to-end tests:
//   pane_host FILE LOG [--numbers] [--lift] [--wrap] [--dispatch] [--size N]
// appends every key code the pane hands on to LOG, one a line, and after every event writes
// LOG.state: the pane's cursor, selection, view and geometry, the pointer events the window had,
// then its text. What the state tells is on the screen when it is written.
//   pane_host --clipboard OUT 0|1
// writes the text of the primary selection (0) or the clipboard (1) to OUT and ends.
#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/x.H>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "widget/events.h"
#include "widget/nuv_widget.h"
#include "../support/gap_probe.h"

namespace {

const char* log_path = nullptr;
std::string state_path;
NuvWidget* pane = nullptr;
Fl_Window* window = nullptr;
int last_window_event = 0;   // the last event the window handled
int pushes = 0;              // button presses so far
uint64_t last_push = 0;      // on the pane's clock

// The pane's own interim self-insert, or with --dispatch the key dispatcher and its keymaps.
void (*dispatch)(NuvWidget*, int) = [](NuvWidget* w, int code) { w->interim_self_insert(code); };

void log_code(NuvWidget* w, int code) {
  if (FILE* f = fopen(log_path, "a")) {
    fprintf(f, "%d\n", code);
    fclose(f);
  }
  dispatch(w, code);
}

long offset(const unsigned char* p) { return p ? (long)(p - pane->buf_start) : -1; }

void write_state() {
  Fl::flush();
  XSync(fl_display, False);
  std::string tmp = state_path + ".tmp";
  FILE* f = fopen(tmp.c_str(), "w");
  if (!f) return;
  const NuvWidget::PaneLayout& L = pane->layout;
  fprintf(f, "window %d %d\n", window->x(), window->y());
  fprintf(f, "point %ld\nselection %ld %ld %d\n", offset(pane->point), offset(pane->sel_start),
          offset(pane->sel_end), pane->sel_shown);
  fprintf(f, "top_line %d\nh_scroll %d\nline_height %d\nascent %d\ntext_left %d\n", pane->top_line,
          pane->h_scroll, pane->line_height, pane->drawing.ascent, pane->drawing.text_left);
  fprintf(f, "font_size %d\nemoji_size %d\n", pane->font_size, pane->emoji_size());
  fprintf(f, "cursor %d %d %d %d\n", L.cursor_shown, L.cursor_x, L.cursor_y, L.cursor_w);
  fprintf(f, "long_line_rows %d\n", L.long_line_rows);
  fprintf(f, "blank_width %d\n", pane->tab_width_px / (pane->tab_equiv > 0 ? pane->tab_equiv : 1));
  // A press after the click interval starts a click run of its own.
  bool run_over = NuvWidget::current_time() - last_push >= (uint64_t)event_options.click_interval * 1000;
  fprintf(f, "window_event %d\npushes %d %d\n", last_window_event, pushes, run_over);
  fprintf(f, "text\n");
  const std::string text = buffer_text(pane->buffer);
  fwrite(text.data(), 1, text.size(), f);
  fclose(f);
  rename(tmp.c_str(), state_path.c_str());
}

// The state is written a few times a second: key events go to the pane, not the window.
void state_timer(void*) {
  write_state();
  Fl::repeat_timeout(0.05, state_timer);
}

class HostWindow : public Fl_Double_Window {
public:
  HostWindow() : Fl_Double_Window(0, 0, 640, 480, "pane_host") {}
  int handle(int event) override {
    if (event == FL_PUSH) {
      pushes++;
      last_push = NuvWidget::current_time();
    }
    last_window_event = event;
    int r = Fl_Double_Window::handle(event);
    if (event == FL_KEYBOARD || event == FL_SHORTCUT) r = 1;   // no shortcut closes it
    return r;
  }
};

// Receives the selection or clipboard text asked for by --clipboard.
class ClipboardReader : public Fl_Double_Window {
public:
  explicit ClipboardReader(const char* out) : Fl_Double_Window(0, 0, 10, 10, "reader"), out_(out) {}
  int handle(int event) override {
    if (event == FL_PASTE) {
      if (FILE* f = fopen(out_, "w")) {
        fwrite(Fl::event_text(), 1, (size_t)Fl::event_length(), f);
        fclose(f);
      }
      exit(0);
    }
    return Fl_Double_Window::handle(event);
  }

private:
  const char* out_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc == 4 && !strcmp(argv[1], "--clipboard")) {
    ClipboardReader reader(argv[2]);
    reader.show();
    Fl::paste(reader, atoi(argv[3]), Fl::clipboard_plain_text);
    Fl::add_timeout(5, [](void*) { exit(2); });
    return Fl::run();
  }
  if (argc < 3) {
    fprintf(stderr, "usage: pane_host FILE LOG [--numbers] [--lift] [--wrap] [--dispatch] [--size N]\n");
    return 1;
  }
  log_path = argv[2];
  state_path = std::string(argv[2]) + ".state";
  for (int i = 3; i < argc; i++)
    if (!strcmp(argv[i], "--lift")) draw_options.lift_always_visible = true;
  fl_open_display();
  HostWindow win;
  window = &win;
  pane = new NuvWidget(0, 0, 640, 480, false, nullptr);
  win.end();
  win.resizable(pane);
  for (int i = 3; i < argc; i++)
    if (!strcmp(argv[i], "--numbers")) pane->with_line_number = true;
    else if (!strcmp(argv[i], "--wrap")) pane->soft_wrap = true;
    else if (!strcmp(argv[i], "--size") && i + 1 < argc) pane->set_font_size_1(atoi(argv[++i]));
  if (!pane->load_file(argv[1])) return 1;
  pane->beginning_of_buffer();
  for (int i = 3; i < argc; i++)
    if (!strcmp(argv[i], "--dispatch")) dispatch = NuvWidget::key_handler;
  NuvWidget::key_handler = log_code;
  win.show();
  Fl::add_timeout(0.2, state_timer);
  return Fl::run();
}
