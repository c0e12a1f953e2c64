#pragma once
#include <cstdint>

#include "core/modes/option_values.h"   // DrawOptions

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
