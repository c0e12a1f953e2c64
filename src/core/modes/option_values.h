#pragma once
#include <cstdint>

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

// Pointer and key options of the whole process, filled from the start-up file.
struct EventOptions {
  bool select_do_copy = true;               // pointer selections are copied; Shift inverts
  int click_interval = 250;                 // ms
  int shape_timeout = 500;                  // ms
  int wheel_normal = 2, wheel_accel = 2;    // lines per wheel step, without and with Ctrl
  int pop_symbol = 0, pop_emoji = 0;        // key symbol | 0x40000 Ctrl | 0x20000 Shift; 0 off
};
extern EventOptions event_options;

// Editing options of the whole process, filled from the start-up file.
struct EditOptions {
  int checkpoint_interval = 0;              // edits between checkpoint files, 0 off
  bool strict_accent_check = true;
};
extern EditOptions edit_options;
