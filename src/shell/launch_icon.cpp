/*
 * Shows a small borderless window holding one button drawn as a page; the window is created once
 * and afterwards only reshown. A click opens an empty editor window, a right click opens the About
 * window, and names dropped on the button go to open_dropped_files. After the first show,
 * keep_above asks the window manager to keep the icon on top.
 */
#include "shell/launch_icon.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include "help/about_window.h"
#include "shell/nuv_edit.h"
#include "widget/nuv_widget.h"
#include "widget/uri_list.h"

namespace {

Fl_Window* icon_window = nullptr;

// The icon's button: takes drops, and draws a page with a few lines of text on it.
class Drop : public Fl_Button {
public:
  Drop(int x, int y, int w, int h) : Fl_Button(x, y, w, h) {}
  int handle(int event) override;
  void draw() override;

private:
  // Set by FL_DND_RELEASE, so that only the FL_PASTE following a drop, which carries the dropped
  // text, is taken as names to open.
  bool drop_pending = false;
};

int Drop::handle(int event) {
  switch (event) {
    case FL_DND_ENTER:
    case FL_DND_DRAG:
    case FL_DND_LEAVE:
      return 1;
    case FL_DND_RELEASE:
      drop_pending = true;
      return 1;
    case FL_PASTE:
      // A paste without a preceding release, or one with no text, falls through to the button's
      // default handling.
      if (!drop_pending || !Fl::event_text() || Fl::event_length() <= 0) break;
      drop_pending = false;
      open_dropped_files(Fl::event_text(), Fl::event_length());
      redraw();
      return 1;
    case FL_PUSH:
      if (Fl::event_button() == FL_RIGHT_MOUSE) {
        about_cb(this, nullptr);
        return 1;
      }
      break;
    default:
      break;
  }
  return Fl_Button::handle(event);
}

void Drop::draw() {
  draw_box(value() ? FL_DOWN_BOX : FL_UP_BOX, FL_BACKGROUND_COLOR);
  // A page with its top-right corner folded, and four lines of "text".
  const int m = w() / 8, px = x() + m, py = y() + m / 2 + 1, pw = w() - 2 * m, ph = h() - m - 2;
  const int fold = pw / 3;
  fl_color(FL_WHITE);
  fl_polygon(px, py, px + pw - fold, py, px + pw, py + fold, px + pw, py + ph);
  fl_polygon(px, py, px + pw, py + ph, px, py + ph);
  fl_color(FL_BLACK);
  fl_loop(px, py, px + pw - fold, py, px + pw, py + fold, px + pw, py + ph);
  fl_line(px + pw, py + ph, px, py + ph, px, py);
  fl_line(px + pw - fold, py, px + pw - fold, py + fold, px + pw, py + fold);
  fl_color(FL_DARK_BLUE);
  for (int i = 1; i <= 4; i++) {
    int ly = py + fold + i * (ph - fold) / 5;
    fl_line(px + m / 2 + 1, ly, px + pw - m / 2 - 1 - (i == 4 ? pw / 3 : 0), ly);
  }
}

void new_window_cb(Fl_Widget*, void*) { open_empty_window(-1); }

// Close requests are ignored: the icon stays for the server's life.
void close_cb(Fl_Widget*, void*) {}

// Asks the window manager, if one runs, to keep the icon above the other windows: the state
// property for a window about to be managed, and the request for one already managed.
void keep_above(Fl_Window* win) {
  Window xid = fl_xid(win);
  if (!xid) return;
  Atom state = XInternAtom(fl_display, "_NET_WM_STATE", False);
  Atom above = XInternAtom(fl_display, "_NET_WM_STATE_ABOVE", False);
  XChangeProperty(fl_display, xid, state, XA_ATOM, 32, PropModeReplace,
                  reinterpret_cast<unsigned char*>(&above), 1);
  XEvent ev = {};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = xid;
  ev.xclient.message_type = state;
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = 1;   // add
  ev.xclient.data.l[1] = static_cast<long>(above);
  ev.xclient.data.l[3] = 1;   // from an application
  XSendEvent(fl_display, RootWindow(fl_display, fl_screen), False,
             SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  XFlush(fl_display);
}

}  // namespace

Fl_Window* launch_icon_window() { return icon_window; }

void show_launch_icon_window(int width, int height, int x, int y) {
  if (icon_window) {
    icon_window->show();
    return;
  }
  // Example: no size (-1) gives 32, 48x48 gives 48, and any side of 65 or more gives 64. Only the
  // width sets the square's side.
  const int size = width < 0 ? 32 : (width < 65 && height < 65 ? width : 64);
  // x and y use the geometry encoding. x = 11 gives left 10, and x = -6 with size 32 on a
  // 1920-pixel screen gives 1920 - 6 - 32 - 1 = 1881.
  const int left = x > 0 ? x - 1 : x < 0 ? NuvEdit::scr_w + x - size - 1 : 0;
  const int top = y > 0 ? y - 1 : y < 0 ? NuvEdit::scr_h + y - size - 1 : 0;
  icon_window = new Fl_Window(left, top, size, size, "NUVEK icon");
  icon_window->clear_border();
  auto* button = new Drop(0, 0, size, size);
  button->callback(new_window_cb);
  button->tooltip("Click: a new window; right click: About; drop files to open them");
  icon_window->end();
  icon_window->callback(close_cb);
  icon_window->show();
  // Called after show() because keep_above returns early while the window has no X id.
  keep_above(icon_window);
}

NuvEdit* open_dropped_files(const char* text, int len) {
  NuvEdit* w = nullptr;
  char name[1024];
  int pos = 0;
  bool first = true;
  for (;;) {
    DroppedName r = next_dropped_name(text, len, &pos, name, static_cast<int>(sizeof name));
    if (r == kNoMoreNames) break;
    // The window is created on the first name, refused or not, so an empty drop returns nullptr.
    // The first accepted name is loaded with load_file_cmd, and later ones are added to the same
    // window with read_file.
    if (!w) w = new NuvEdit(NuvEdit::def_ncol, NuvEdit::def_nlin, -1, -1, 0);
    if (r == kRefusedName) {
      w->pane->message("Cannot open a dropped name: %.200s", name);
    } else if (first) {
      w->pane->load_file_cmd(1, name);
      first = false;
    } else {
      w->pane->read_file(1, name);
    }
  }
  return w;
}
