// What an editor window and a comparison window have in common, and the look they share: the
// comparison, the manual and the projects reach a window through it, never through the shell.
#pragma once
#include <cstdint>

#include "widget/pane_window.h"

class Fl_Double_Window;
class Fl_Image;
class NuvMode;
class NuvWidget;
class Query;

// Commands reach their window through their pane and ask is_editor() before acting.
class NuvBase : public PaneWindow {
public:
  int kind = 1;                      // 1 editor window, 0 comparison window
  int id = 0;                        // an editor window's number, never reused; 0 otherwise
  Fl_Double_Window* win = nullptr;
  Query* query = nullptr;            // the prompt line

  bool is_editor() const override { return kind == 1; }
  Query* prompt() const override { return query; }
  // Painted in the yes/no colour.
  bool query_yes_no(const char* question, const char* default_answer) override;
  void redraw() override;
  void show() override;
  // The key chart of a mode in a new window: editor windows only.
  virtual void make_wall_chart(NuvMode*) {}

  // The editor window of this id, or null: it may be gone by the time a timer fires.
  static NuvBase* window_of_id(int window_id);
  // The pane of an editor window that edits the file of that name, or null.
  static NuvWidget* being_edited(const char* path);

  // Window size in pixels for a pane of columns x lines in the mono font.
  static int char_width();
  static int line_height();
  // Cuts columns and lines (those above 0) so that a window of them fits the work area of the
  // screen at (x, y), or of the pointer's screen when x is -1: cells of cw x lh pixels inside
  // a frame of frame_w x frame_h. A large font never puts a window's edge off the screen.
  static void fit_cells(int& columns, int& lines, int frame_w, int frame_h, int cw, int lh,
                        int x = -1, int y = -1);

  static constexpr const char* kVersionText = "NUVEK V.2511.13";
  // Status icons, in this order.
  enum Icon {
    kIconNoSpelling, kIconModified, kIconUnmodified, kIconReadOnly, kIconAscii, kIconIso,
    kIconUtf8, kIconDos, kIconUnix, kIconWrap, kIconNoWrap, kIconInsert, kIconReplace,
    kIconZip, kIconCrypt, kIconZipCrypt, kIconPlain, kIconMl, kIconResize, kNumIcons
  };
  static Fl_Image* icons_pix[kNumIcons];
  static Fl_Image* lang_flag[6];     // the flags of the word lists' languages, by language index
  static void make_icons();          // once; again after a change of gui_font_size
  static int icon_width();

  // Options of the startup file that every window follows (gui_font_size and gui_background
  // are PaneWindow's: the prompt shares them).
  static uint32_t gui_foreground;
  static uint32_t yes_no_colour;
  static bool nw_near_pointer;      // new windows open near the pointer
  static int scr_w, scr_h;          // the size of the screen the windows open on
};
