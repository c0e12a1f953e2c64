#include "help/key_help_window.h"

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Pack.H>

#include <vector>

#include "help/nuv_html.h"

namespace {

class PageWindow : public Fl_Double_Window {
public:
  PageWindow(int w, int h) : Fl_Double_Window(w, h, "Key binding documentation") {}
  int handle(int event) override {
    // Escape reaches the window; Return and ^G are the viewer's.
    if ((event == FL_KEYBOARD || event == FL_SHORTCUT) && Fl::event_key() == FL_Escape) {
      hide();
      return 1;
    }
    return Fl_Double_Window::handle(event);
  }
};

PageWindow* window = nullptr;
NuvHTML* view = nullptr;
std::string loaded;
std::vector<char> text;                     // the viewer's page text, alive while shown

}  // namespace

namespace help_page {

void show(const std::string& page, int x, int y, int width, int font_size) {
  if (!window) {
    window = new PageWindow(width > 0 ? width : 400, 120);
    Fl_Pack* pack = new Fl_Pack(0, 0, window->w(), window->h());
    view = new NuvHTML(0, 0, window->w(), window->h());
    view->key_window = true;
    pack->end();
    window->resizable(pack);
    window->end();
  }
  loaded = page;
  text.assign(loaded.begin(), loaded.end());
  text.push_back(0);
  view->text_size = font_size > 0 ? font_size : 14;
  // Laid out at the final width first, so that the height measured is the one shown.
  int W = width > 0 ? width : window->w();
  window->resize(x, y, W, window->h());
  view->resize(0, 0, W, window->h());
  view->set_html(text.data());
  int h = content_height() + 4;
  if (h < 20) h = 20;
  window->resize(x, y, W, h);
  view->resize(0, 0, W, h);
  window->show();
  view->take_focus();
}

bool shown() { return window && window->shown(); }
int content_height() { return view ? view->page().total_height : 0; }
const std::string& page() { return loaded; }

void close() {
  if (window) window->hide();
}

}  // namespace help_page
