#pragma once
#include <cstdint>

#include "window/message_box.h"
#include "window/window_base.h"

class Fl_Box;
class Fl_Button;
class Fl_Double_Window;
class Fl_Image;
class Fl_Widget;
class Drag_Box;
class FileList;
class My_Box;
class My_Pack;
class My_TabGroup;
class TabBtn;
class NuvMode;
class NuvWidget;
class Query;

// One editor window: from top to bottom the tab bar, the prompt line with its list, the pane of
// the current tab (or two stacked views of its buffer with a separator) and the status bar of
// small buttons that show and toggle the buffer's state. All of them form the list
// the_windows, newest first.
class NuvEdit : public NuvBase {
public:
  // Builds and shows a window of `columns` x `lines` characters. x of -1 leaves the place to
  // the window system. `client_fd` is the connection of a waiting client (-1 none), held by
  // the first tab: it is answered when the last tab holding it goes away. With a source pane
  // (a tab moved out of another window) the pane shows the source's buffer.
  NuvEdit(int columns, int lines, int client_fd, int x, int y, NuvWidget* source = nullptr);
  // Leaves the list, answers the waiting clients no other tab holds, and destroys the toolkit
  // window (later, from the event loop) with its panes.
  ~NuvEdit();
  NuvEdit(const NuvEdit&) = delete;
  NuvEdit& operator=(const NuvEdit&) = delete;

  My_Pack* pack = nullptr;           // everything, top to bottom
  My_Pack* status_bar = nullptr;
  MessageBox* version = nullptr;     // the status label: the version text or the last message
  FileList* file_list = nullptr;
  Fl_Button* modified = nullptr;
  Fl_Button* charset = nullptr;
  Fl_Button* line_end = nullptr;
  NuvWidget* pane = nullptr;         // the current tab's pane (the first view of a split)
  Fl_Button* wrap = nullptr;
  Fl_Button* spelling = nullptr;
  Fl_Button* replace = nullptr;
  Fl_Button* gzcrypt = nullptr;
  Fl_Box* icon_box = nullptr;        // hidden
  Drag_Box* grip = nullptr;
  Fl_Button* mode = nullptr;
  My_TabGroup* tabs = nullptr;
  Fl_Button* plus = nullptr;
  TabBtn* current_tab = nullptr;
  My_Box* split_box = nullptr;       // the separator of a split, made at the first split
  NuvWidget* current = nullptr;      // the pane commands act on: pane, or its twin when focused
  char mode_label[64] = "";
  int wall_chart = 0;
  int message_age = 0;               // commands since the status line received a message
  NuvEdit* next = nullptr;

  static NuvEdit* the_windows;
  static int orig_id;
  // The window of this id, or null: it may be gone by the time a timer fires.
  static NuvEdit* of_id(int window_id);
  static void window_size(int columns, int lines, int& width, int& height);

  void status_message(const char* text) override;
  void age_status() override;
  void set_title(const char* short_name) override;
  void set_modified(bool modified) override;
  void reset_modified() override;
  void set_icons() override;
  NuvWidget* current_pane() const override { return current; }
  NuvWidget* main_pane() const override { return pane; }
  int pane_count() const override;
  NuvWidget* pane_at(int i) const override;
  std::vector<NuvWidget*> all_panes() const override;
  NuvWidget* other_half(const NuvWidget* p) const override;
  void select_pane(NuvWidget* p) override;
  void pane_focused() override;
  bool focus_on_show() override {
    const bool take = !keep_focus_away;
    keep_focus_away = false;
    return take;
  }
  bool keep_focus_away = false;   // its first mapping leaves the focus where it is
  bool placement(int& x, int& y, int& columns, int& lines) const override;
  void place(int x, int y, int columns, int lines) override;
  PaneWindow* next_window() const override { return next; }
  void show_check_spelling();
  void toggle_utf8_mode();
  void toggle_unix_mode();
  void set_gui_background(uint32_t colour);
  void change_gui_foreground();
  void change_gui_fontsize();
  bool resize_window(int dx, int dy);
  // The window's size changed: while the user resizes it (no command or prompt under way),
  // the status line shows the pane's size in characters.
  void window_resized();
  void make_wall_chart(NuvMode* mode) override;
  // Closes the window. Unless how is 2, a modified buffer asks first (false: the user kept
  // it) and the file's place is recorded. While the window's prompt waits, the request only
  // cancels that dialog (false). Deletes this object on success.
  bool close(int how) override;
  // Runs a command of the table on the current pane, as the status buttons do, and shows the
  // icons again.
  bool run_command(const char* name, int numarg);
  void warp_pointer_soon();          // moves the pointer into the window after 0.03 s

  // --- tabs and panes
  // A new current tab before `before` (the "+" button when null) with a new pane: over the
  // source's buffer (a tab moved in, its twin links cut) or empty in Fundamental.
  NuvWidget* add_tab(Fl_Widget* before, NuvWidget* source);
  // The only tab closes the window without a question; else the tab leaves, its neighbour
  // becomes current and its pane is destroyed from the event loop.
  void remove_tab(TabBtn* tab);
  // The same from the event loop: for the tab's own buttons and drags, which may take their
  // window with them.
  void remove_tab_later(TabBtn* tab);
  // The tab goes into `to` (null: a new window at x, y), its client's connection with it.
  void move_tab(TabBtn* tab, NuvEdit* to, int x, int y);
  static void move_tab_later(NuvEdit* from, TabBtn* tab, NuvEdit* to, int x, int y);
  // The label of the pane's tab: its base name (or `untitled`), "*" in front when modified.
  void label_tab(TabBtn* tab, const char* untitled);
  TabBtn* tab_of(NuvWidget* p) const;      // the tab showing p (or its twin), or null
  int tab_count() const;
  TabBtn* tab_at(int i) const;
  // Makes the tab current: its pane (and a split's second view) shown, the others hidden.
  void show_tab(TabBtn* tab);
  // Two stacked views of the current tab's buffer, or back to one (the second destroyed).
  bool toggle_split();
  bool is_split() const;
  // The tab bar is shown (the window grows by its height) or hidden (shrinks).
  void show_tab_bar(bool on);
  // The pane's hooks and window link.
  void adopt(NuvWidget* p);
  bool holds_client(int fd) const;
  // Answers the client when no tab of any window holds its connection any more.
  static void release_if_unheld(int fd);
  // The name of a mode for the mode button and the wall chart: asked through a hook that the
  // modes install; without one every buffer is in Fundamental.
  static const char* (*mode_name_of)(NuvMode* mode);
  static const char* mode_name(NuvMode* mode);
  static bool any_modified();

  // --- process-wide values
  static bool no_nuvkrc;            // read the built-in startup file
  static bool alt_display;          // alternate colour set
  static bool show_launch_icon;
  static char* launch_icon_geometry;
  static bool at_startup;           // the state file and command-line files are being opened
  static char hostname[128];
  static int n_screens;
  static int screen_res[16];        // horizontal dots per inch of each screen
  static int screen_num;
  // options of the startup file
  static int def_ncol, def_nlin;    // default window size in columns and lines
  static int alt_ncol, alt_nlin;
  // The look and placement every window shares are PaneWindow's and NuvBase's.
  static bool always_show_tab;
  static int wm_x_offset, wm_y_offset;
  static int info_delay;            // days a file-information record stays valid
  static char* info_path;           // "PREFIX(DAYS):...", null none
  static bool save_search_pattern;
  static bool nw_warp_pointer;

private:
  void build_status_bar();
  void release_clients();
};

// A new empty window of the default size for a request without files: near the pointer and
// with the pointer moved into it when the options say so (not for the server's own start).
void open_empty_window(int client_fd, bool follow_pointer = true);
// True when an editor window holds a modified buffer.
bool any_buffer_modified();
