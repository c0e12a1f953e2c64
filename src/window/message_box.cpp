#include "window/message_box.h"

#include <FL/fl_draw.H>
#include <FL/x.H>

#include "core/text/fit_text.h"

namespace {
constexpr int kMargin = 3;   // between the box's edges and the text
}

MessageBox::MessageBox(int x, int y, int w, int h, const char* text) : Fl_Box(x, y, w, h) {
  set_text(text);
}

void MessageBox::set_text(const char* text) {
  // Keys clear the message one by one: the same text again draws nothing.
  if (whole == (text ? text : "") && fitted_size == labelsize()) return;
  whole = text ? text : "";
  fitted_size = -1;
  refit();
  redraw();
}

void MessageBox::resize(int x, int y, int w, int h) {
  bool wider = w != this->w();
  Fl_Box::resize(x, y, w, h);
  if (wider) {
    fitted_size = -1;
    refit();
  }
}

void MessageBox::refit() {
  if (fitted_size == labelsize()) return;
  fitted_size = labelsize();
  std::string now = whole;
  if (!whole.empty() && fl_display) {
    fl_font(labelfont(), labelsize());
    now = fit_message(whole, w() - 2 * kMargin,
                      [](const std::string& s) { return fl_width(s.data(), (int)s.size()); });
  }
  if (now == fitted) return;
  fitted = now;
  if (on_shown) on_shown(fitted.c_str());
}

void MessageBox::draw() {
  refit();   // the font size may have changed since
  draw_box();
  fl_font(labelfont(), labelsize());
  fl_color(active_r() ? labelcolor() : fl_inactive(labelcolor()));
  fl_push_clip(x(), y(), w(), h());
  // No symbol drawing: an '@' in a message is a character.
  fl_draw(fitted.c_str(), x() + kMargin, y(), w() - 2 * kMargin, h(),
          FL_ALIGN_LEFT | FL_ALIGN_INSIDE, nullptr, 0);
  fl_pop_clip();
}
