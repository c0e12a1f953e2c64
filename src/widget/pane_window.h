#pragma once
#include <cstdint>
#include <vector>

class NuvWidget;
class Query;

// What a pane, its prompt and the commands need of the window that holds them. The shell's
// windows implement it, so the layers below never name them.
class PaneWindow {
public:
  virtual ~PaneWindow() = default;

  // An editor window, with a status line and a prompt; false for a comparison window.
  virtual bool is_editor() const = 0;

  // --- status line, title and buttons
  virtual void status_message(const char* text) = 0;   // null: cleared
  // One more command ran since the status line got its message: the third clears it.
  virtual void age_status() = 0;
  virtual void set_title(const char* short_name) = 0;  // null or empty: untitled
  virtual void set_modified(bool modified) = 0;        // the modified button
  virtual void reset_modified() = 0;                   // marks the buffer and its twin unmodified
  virtual void set_icons() = 0;                        // the buttons show the current pane again
  virtual void redraw() = 0;

  // --- prompt line
  virtual Query* prompt() const = 0;                   // null: none
  // True only for an answer beginning with Y or y; a cancelled prompt (or none) is a no.
  virtual bool query_yes_no(const char* question, const char* default_answer) = 0;

  // --- panes
  virtual NuvWidget* current_pane() const = 0;         // the pane commands act on
  virtual NuvWidget* main_pane() const = 0;            // the current tab's pane
  // Every tab's pane (the first view of a split), and the tab of one made current.
  virtual int pane_count() const { return main_pane() ? 1 : 0; }
  virtual NuvWidget* pane_at(int) const { return main_pane(); }
  // Every pane shown or kept in the window: each tab's, and the other half of a split.
  virtual std::vector<NuvWidget*> all_panes() const;
  // The other view of p's split (the tab's first view for the second), or null.
  virtual NuvWidget* other_half(const NuvWidget* p) const { return nullptr; }
  virtual void select_pane(NuvWidget*) {}
  // A pane of the window took the keyboard focus: the window becomes the newest and takes
  // the current background colour.
  virtual void pane_focused() = 0;
  // Whether a pane shown (the window mapped) takes the keyboard focus: not when the window was
  // made while another kept the keyboard.
  virtual bool focus_on_show() { return true; }

  // --- place on the screen, in pixels for x and y, in characters of the main pane for the size
  // False (nothing set) once the toolkit window is gone.
  virtual bool placement(int& x, int& y, int& columns, int& lines) const = 0;
  virtual void place(int x, int y, int columns, int lines) = 0;
  virtual void show() = 0;
  // Unless how is 2, a modified buffer asks first (false: the user kept it). Deletes the window
  // on success.
  virtual bool close(int how) = 0;

  // --- the editor windows, newest first
  static PaneWindow* newest_window();     // null until the window list installs its hook
  static PaneWindow* (*newest_window_hook)();
  virtual PaneWindow* next_window() const = 0;

  // The look every window and its prompt share, set by the startup file.
  static int gui_font_size;
  static uint32_t gui_background;   // 0xRRGGBB00
};
