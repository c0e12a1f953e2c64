#pragma once
#include <cstdint>

// How a pane was drawn last and what the other concerns ask of the next drawing.
struct DrawState {
  int ascent = 12;                          // of the plain font
  int text_left = 4;                        // text left edge from the widget's x (number gutter)
  bool follow_cursor = true;                // drawing scrolls to the cursor and draws it
  bool show_overview = false;               // overview strip, after a wheel scroll or lift drag
  bool full_redraw = true;                  // clear: only the lift needs drawing
  bool overwrite_mode = false;
  int lift_reveal = 0;                      // 0-150: how far the hidden lift has come in
  int lift_pointer = 0;                     // 0 elsewhere, 1 over the lift, 2 dragging it
};

// What only the drawing itself keeps between two drawings of a pane.
struct DrawCache {
  int descent = 4;                          // of the plain font
  int line_spacing = 0;                     // the mode's line_spacing_offset
  int sub_line_offset = 0;
  int cursor_px = 0;                        // the cursor's column in pixels from its line start
  int prev_top_line = 0;
  int prev_visible = 0;
  int drawn_lift_pointer = 0;
  int cur_style = -1;                       // style at the cursor last shown
  // A screen line whose hard line number is known: numbers are counted from it, never from
  // the buffer start on every draw (soft breaks do not count).
  int number_line = 0, number_value = 1;
  int64_t number_offset = 0;
};

// Drawing options of the whole process, filled from the start-up file. Colour values are
// 0xRRGGBB00, the toolkit's RGB colours; a new pane copies the default_* ones.
struct DrawOptions {
  bool scroll_full_screen = false;
  uint32_t default_background_colour = 0x00000000;
  uint32_t default_foreground_colour = 0xffeedd00;
  uint32_t mono_background_colour = 0xffeedd00;
  uint32_t mono_foreground_colour = 0x00000000;
  uint32_t long_line_colour = 0xffffffff;
  uint32_t default_fold_mark_colour = 0x00ffff00;
  uint32_t default_dummy_mark_colour = 0xc000ff00;
  uint32_t default_selection_colour = 0x323c6400;
  uint32_t default_selection_border_colour = 0x6478c800;
  uint32_t mono_selection_colour = 0xffb00000;
  uint32_t mono_selection_border_colour = 0xdd800000;
  uint32_t default_highlight_colour = 0x643c3200;
  uint32_t default_highlight_border_colour = 0xc8786400;
  uint32_t misspell_colour = 0xff000022;
  uint32_t mult_spell_colour = 0x00ffa000;
  uint32_t accented_colour = 0xffff0000;
  uint32_t alt_lang_colour = 0xa00a0000;
  uint32_t lift_background = 0x30303000;
  uint32_t lift_colour = 0xf0101000;
  uint32_t active_lift_colour = 0x30ff3000;
  uint32_t lift_motion_colour = 0x5050ff00;
  int mono_font = 4;                        // toolkit fonts, plain and bold
  int mono_bold_font = 5;
  bool lift_always_visible = false;         // these two narrow the text width
  int lift_width = 12;
  int default_tab_equiv = 8;
  int default_monoline_font_size = 14;
};
extern DrawOptions draw_options;
