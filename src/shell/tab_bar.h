#pragma once
#include <FL/Fl_Button.H>

#include <string>

#include "window/layout_widgets.h"

class Fl_Window;
class NuvEdit;
class NuvWidget;

// One tab of an editor window: its label (a click makes the tab current) and its close cross.
class TabBtn : public My_Pack {
public:
  TabBtn(NuvEdit* owner, const char* label);
  Fl_Button* label_btn = nullptr;
  Fl_Button* close_btn = nullptr;
  bool active = false;
  Fl_Color colour = 0;
  NuvEdit* owner;
  NuvWidget* pane = nullptr;        // the tab's first view; its twin is the split's second
  bool force_fundamental = false;   // read by the load command
  int client_fd = -1;               // a waiting client's connection the tab holds, -1 none

  // The label's text (copied); the label box takes its width + 6.
  void set_label(const char* text);
  const std::string& label_text() const { return whole_label; }
  // The whole label's width with the close cross, and the tab at a width of w (at most that):
  // a narrower label is cut.
  int natural_w() const { return natural; }
  void set_width(int w);
  void set_current();
  void set_active(bool on) { active = on; redraw(); }

protected:
  void draw() override;

private:
  static constexpr int kLabelPad = 6;
  int natural = 40;
  int shown_w = -1;          // the width the shown label was fitted to
  std::string whole_label;
};

// The tab bar: the tabs, then the "+" button. A tab dragged more than 5 pixels becomes a drag
// icon that moves it within the bar, into another editor window, or out to a window of its own.
// Tabs that do not fit shrink down to a minimum width; past that the bar scrolls, with an
// arrow at each end and the wheel, and the tab made current is brought into view.
class My_TabGroup : public OK_Pack {
public:
  My_TabGroup(NuvEdit* owner, int x, int y, int w, int h);
  ~My_TabGroup() override;
  NuvEdit* owner;
  int handle(int event) override;
  void resize(int x, int y, int w, int h) override { Fl_Widget::resize(x, y, w, h); }
  // The tab whose label part holds the window x, or null.
  TabBtn* inside(int x);
  // The window under the screen point: 2 none (window null), 1 another one, 0 `current`.
  static int where(int x, int y, NuvEdit*& found, NuvEdit* current);
  int tab_count();
  static constexpr int kDragThreshold = 5;
  static constexpr int kMinTabW = 70, kArrowW = 16;
  // Scrolled: the first tab shown, and whether the arrows are shown.
  int first_shown() const { return first; }
  bool scrolling() const { return scrolled; }

protected:
  void draw() override;

private:
  // Places and sizes the tabs and the "+" within the bar's width.
  void lay_out();
  Fl_Widget* plus_button();
  bool scroll_by(int n);
  int first = 0;
  bool scrolled = false;
  int n_fitting = 0;             // tabs shown from `first`
  TabBtn* last_current = nullptr;
  void drop_tab(TabBtn* tab, int x_root, int y_root);
  void destroy_icon();
  int grab_dx = 0, grab_dy = 0;
  Fl_Window* icon = nullptr;
  Fl_Button* icon_btn = nullptr;
  TabBtn* pressed = nullptr;
  bool dragging = false;
  static int press_x, press_y;
};
