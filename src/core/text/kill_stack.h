#pragma once
#include <cstdint>

// The yank-previous cycle of one view. Its text is in the buffer but not logged until it
// ends; a step replaces it only while it is intact: the cursor where the cycle left it, the
// same bytes, and no edit of the buffer since (its edit count).
struct YankCycle {
  int64_t yank_blk = 0;                     // start of the record shown last
  int yank_len = 0;                         // length it inserted, 0: no cycle
  int64_t yank_end = 0;                     // offset of the cursor after it
  uint64_t yank_hash = 0;                   // of the bytes it inserted
  uint64_t yank_serial = 0;                 // kill_serial when it was shown
  int yank_edits = 0;                       // the buffer's edit_count after it
};

// Kill-stack options of the whole process, filled from the start-up file.
struct KillOptions {
  bool also_clipboard = false;              // every kill is offered to the clipboard too
};
extern KillOptions kill_options;
