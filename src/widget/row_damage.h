#pragma once
#include <cstdint>
#include <vector>

// What each row of a pane showed when it was painted last, so that a change repaints (and the
// window copies to the screen) only the rows whose picture differs.
struct RowDamage {
  struct Band {
    int y, h;                       // window coordinates, the pane's whole width
  };
  std::vector<uint64_t> painted;    // a digest per row slot, from the top of the pane
  uint64_t painted_frame = 0;       // what is not a row: place, size, gutter, lift, colours
  bool valid = false;               // the pixels of the pane are the ones the digests describe
  std::vector<uint64_t> next;       // digests of the layout just made
  uint64_t next_frame = 0;
  bool laid_out = false;            // the layout is made for the coming drawing
  bool planned = false;             // the coming drawing paints only `bands`
  std::vector<Band> bands;
};
