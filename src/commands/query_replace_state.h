#pragma once
#include <cstdint>

// Query-replace's state in one pane. The occurrence it offers is remembered by offset, the
// edit counts of both views and a hash of its bytes: a click or an edit in either pane
// meanwhile makes it stale, and a stale occurrence is searched again, never replaced.
struct QueryReplaceState {
  int qr_state = 0;                         // 0 idle, 1 an occurrence offered
  int qr_count = 0;                         // replacements made
  bool qr_regexp = false;
  bool qr_combined = false;
  struct QrOccurrence {
    int64_t start = -1;                     // offsets from buf_start; -1 none
    int64_t end = -1;
    int64_t length = -1;                    // of the buffer
    uint64_t hash = 0;                      // of the occurrence's bytes
    int edits = 0;                          // the buffer's edit count
  } qr_occ;
  unsigned char qr_raw[256] = {};           // 1: that byte of the expansion is kept as it is
};
