// The comparison window: two panes side by side over two files, aligned and coloured, scrolling
// together, with a status bar showing each side's state.
#pragma once
#include <cstdint>

#include "window/message_box.h"
#include "window/window_base.h"

class BufferView;
class Fl_Box;
class Fl_Button;
class My_Pack;
class TwoNuv;

class NuvDiff : public NuvBase {
public:
  // Builds, loads, compares and shows the window. A file that cannot be read leaves ok() false
  // with the reason in why(): the caller deletes the window.
  // With left_text, the left pane shows that buffer's text (modified, not yet saved) over
  // path1 instead of path1's text.
  NuvDiff(const char* path1, const char* path2, int columns, int lines,
          const BufferView* left_text = nullptr);
  ~NuvDiff();
  NuvDiff(const NuvDiff&) = delete;
  NuvDiff& operator=(const NuvDiff&) = delete;

  bool ok() const { return loaded; }
  NuvWidget* left = nullptr;
  NuvWidget* right = nullptr;
  // Both panes number their undo blocks from it, so that their blocks can be compared.
  uint32_t block_counter = 0;
  NuvDiff* next = nullptr;
  static NuvDiff* diff_windows;             // newest first
  static bool any_modified();

  void set_l_modified(bool m);
  void set_r_modified(bool m);

  void status_message(const char* text) override;
  void age_status() override;
  void set_title(const char*) override {}   // the title stays "Diff window"
  void set_modified(bool m) override;       // the current pane's icon
  void reset_modified() override;           // the current pane only
  void set_icons() override;
  NuvWidget* current_pane() const override;
  NuvWidget* main_pane() const override { return current_pane(); }
  int pane_count() const override { return 2; }
  NuvWidget* pane_at(int i) const override { return i == 0 ? left : i == 1 ? right : nullptr; }
  void pane_focused() override {}
  bool placement(int& x, int& y, int& columns, int& lines) const override;
  void place(int x, int y, int columns, int lines) override;
  bool close(int how) override;
  PaneWindow* next_window() const override { return nullptr; }

  // The status bar, left to right: the left side's icons and name, the message box, the right
  // side's name and icons.
  My_Pack* status_bar = nullptr;
  Fl_Button *l_modified = nullptr, *l_charset = nullptr, *l_line_end = nullptr;
  Fl_Box *l_name = nullptr, *r_name = nullptr;
  MessageBox* version = nullptr;
  Fl_Button *r_charset = nullptr, *r_line_end = nullptr, *r_modified = nullptr;

private:
  void set_side_icons(NuvWidget* pane, Fl_Button* modified, Fl_Button* charset,
                      Fl_Button* line_end);
  My_Pack* pack = nullptr;
  TwoNuv* panes = nullptr;
  int message_age = 0;
  bool loaded = false;
};

// The comparison of two files in a new window (-D on the command line): false, with the reason
// on standard error, when a file cannot be read.
bool open_diff_window(const char* path1, const char* path2);
