#pragma once
#include <FL/Fl_Box.H>
#include <FL/Fl_Pack.H>

// A pack whose resizable child may be any of its children (the toolkit's pack only lets the
// last one stretch): the status bar stretches its middle box, the window its pane.
class OK_Pack : public Fl_Pack {
public:
  OK_Pack(int x, int y, int w, int h, const char* label = nullptr) : Fl_Pack(x, y, w, h, label) {}
  bool equal_share = false;  // without a resizable child, every visible child gets one share
  bool fit_children = true;  // false: the pack keeps the length its parent gives it

  // Places the visible children one after the other along the direction; without a resizable
  // child (and without equal shares) the pack takes the length of its children. True when a
  // child moved or changed size.
  bool arrange();

protected:
  void draw() override;
};

// Resizing does not scale the children: the next arrangement lays them out again.
class My_Pack : public OK_Pack {
public:
  My_Pack(int x, int y, int w, int h, const char* label = nullptr) : OK_Pack(x, y, w, h, label) {}
  void resize(int x, int y, int w, int h) override;
};

// The resize grip: while a button is held, the callback gets the pointer's travel since the
// last position it accepted.
class Drag_Box : public Fl_Box {
public:
  typedef bool (*DragCallback)(Drag_Box* box, int dx, int dy, int button);
  Drag_Box(int x, int y, int w, int h, void* owner, DragCallback cb)
      : Fl_Box(x, y, w, h), owner(owner), drag_cb(cb) {}
  int handle(int event) override;
  void* owner;

private:
  DragCallback drag_cb;
  int last_x = 0, last_y = 0;
  int held = -1;  // the button held, -1 none
};

class NuvWidget;

// The separator of a split window (horizontal, dragged up and down by whole lines) or of two
// panes side by side (vertical, dragged sideways by whole characters).
class My_Box : public Fl_Box {
public:
  My_Box(int x, int y, int w, int h, int orientation) : Fl_Box(x, y, w, h), vertical(orientation == 1) {}
  int handle(int event) override;
  // Moves the separator by `travel` pixels, rounded down to whole lines (characters); false
  // when that is nothing or would leave either pane below 25 pixels.
  bool move_by(int travel);
  bool vertical;
  NuvWidget* first = nullptr;
  NuvWidget* second = nullptr;

private:
  int start = 0, start_pos = 0, first_len = 0, second_pos = 0, second_len = 0;
  bool held = false;
};

// Two panes side by side (the comparison window): a press in the gap between them drags it.
class TwoNuv : public OK_Pack {
public:
  TwoNuv(int x, int y, int w, int h) : OK_Pack(x, y, w, h) { type(Fl_Pack::HORIZONTAL); }
  int handle(int event) override;
  void resize(int x, int y, int w, int h) override { Fl_Widget::resize(x, y, w, h); }
  // Takes the panes' places as the start of a drag.
  void start_drag();
  // Moves the gap by dx from the drag's start: false when either pane would be below 25 pixels.
  bool move_gap(int dx);
  NuvWidget* left = nullptr;
  NuvWidget* right = nullptr;

protected:
  void draw() override;

private:
  int start_x = 0, pack_x = 0, left_w = 0, right_w = 0, right_x = 0;
  bool held = false;
};
