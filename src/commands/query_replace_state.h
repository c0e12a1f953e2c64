#pragma once
#include <cstdint>

#include "core/search/replace_texts.h"

// Query-replace's state in one pane. The occurrence it offers is remembered by offset, the
// edit counts of both views and a hash of its bytes: a click or an edit in either pane
// meanwhile makes it stale, and a stale occurrence is searched again, never replaced. The texts
// searched and put in are the editor's (ReplaceTexts).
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

  // A "/from/to/" answer with separator sep: when the loop ends, the whole form becomes the
  // next default.
  void set_combined(char sep) {
    qr_combined = true;
    repsep = sep;
  }
  void keep_combined_form();                // the form into find_pattern, when it fits
  // The expansion of the occurrence offered by a regular-expression search, and its room.
  char* expansion() { return repl_string; }
  static constexpr int kExpansionSize = 256;
  // The text put in for the occurrence offered.
  const char* replacement() const {
    return qr_regexp ? repl_string : ReplaceTexts::repl_pattern;
  }

private:
  char repl_string[kExpansionSize] = {};    // the replacement expanded for the current match
  char repsep = 0;                          // separator of the "/from/to/" form
};
