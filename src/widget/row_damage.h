#pragma once
#include <cstdint>
#include <vector>

// What each row of a pane showed when it was painted last, piece by piece, so that a change
// repaints (and the window copies to the screen) only the cells whose picture differs.
struct RowDamage {
  struct Band {
    int x, y, w, h;                 // window coordinates
  };
  // One item of a row: where it is painted and a digest of what.
  struct Cell {
    int x, w;
    uint64_t digest;
  };
  struct Slot {
    uint64_t whole = 0;             // everything painted in the row; 0 for a slot without one
    uint64_t across = 0;            // what spans the row (place, number, selection, highlight)
    uint64_t cursor = 0;            // the cursor in the row, 0 none
    int cursor_x = 0, cursor_w = 0;
    int first_cell = 0, n_cells = 0;
  };
  std::vector<Slot> painted;        // from the top of the pane
  std::vector<Cell> painted_cells;
  uint64_t painted_frame = 0;       // what is not a row: place, size, gutter, lift, colours
  bool valid = false;               // the pixels of the pane are the ones the digests describe
  std::vector<Slot> next;           // of the layout just made
  std::vector<Cell> next_cells;
  uint64_t next_frame = 0;
  bool laid_out = false;            // the layout is made for the coming drawing
  bool planned = false;             // the coming drawing paints only `bands`
  std::vector<Band> bands;

  // The x range [left, right) where slot `was` of the painted layout and `now` of the next
  // differ; false when the whole row is to be painted again.
  bool changed_span(const Slot& was, const Slot& now, int& left, int& right) const;
};
