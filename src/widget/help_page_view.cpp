/*
 * Keeps one window holding a help view, made on the first show() and only hidden afterwards.
 * show() loads the page, lays it out at the final width, then sizes the window to the view's
 * content height plus 4 (at least 20) and gives the view the focus. The page is kept in `loaded`
 * and handed to the view from there.
 */
#include "widget/help_page_view.h"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Help_View.H>
#include <FL/Fl_Pack.H>

namespace {

bool closes(int key) {
  bool ctrl_g = (Fl::event_state() & FL_CTRL) && (key == 'g' || key == 'G');
  return key == FL_Escape || key == FL_Enter || key == FL_KP_Enter || ctrl_g;
}

class PageWindow : public Fl_Double_Window {
public:
  PageWindow(int w, int h) : Fl_Double_Window(w, h, "Key binding documentation") {}
  int handle(int event) override {
    // Taken on both FL_KEYBOARD and FL_SHORTCUT, so these keys close the window even when the view
    // passes them on.
    if ((event == FL_KEYBOARD || event == FL_SHORTCUT) && closes(Fl::event_key())) {
      hide();
      return 1;
    }
    return Fl_Double_Window::handle(event);
  }
};

PageWindow* window = nullptr;
Fl_Help_View* view = nullptr;
std::string loaded;

}  // namespace

namespace help_page {

void show(const std::string& page, int x, int y, int width, int font_size) {
  if (!window) {
    window = new PageWindow(width > 0 ? width : 400, 120);
    Fl_Pack* pack = new Fl_Pack(0, 0, window->w(), window->h());
    view = new Fl_Help_View(0, 0, window->w(), window->h());
    pack->end();
    window->resizable(pack);
    window->end();
  }
  loaded = page;
  view->textsize(font_size > 0 ? font_size : 14);
  // Laid out at the final width first, so that the height measured is the one shown.
  int W = width > 0 ? width : window->w();
  window->resize(x, y, W, window->h());
  view->resize(0, 0, W, window->h());
  view->value(loaded.c_str());
  // size() is the height of the laid-out content: a page 300 high gives a window 304 high.
  int h = view->size() + 4;
  if (h < 20) h = 20;
  window->resize(x, y, W, h);
  view->resize(0, 0, W, h);
  window->show();
  view->take_focus();
}

bool shown() { return window && window->shown(); }
int content_height() { return view ? view->size() : 0; }
const std::string& page() { return loaded; }

void close() {
  if (window) window->hide();
}

}  // namespace help_page
