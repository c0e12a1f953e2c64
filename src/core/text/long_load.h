#pragma once
#include <cstdint>

class BufferView;
class TextBuffer;

// A large file loaded into an empty buffer is read, and its text copied into the undo log, in
// slices: between two of them the hook lets events through, so that other windows answer and
// the status line shows how far it is. Meanwhile the text is held (busy_texts.h), and whatever
// could close its pane (a client's request, a repository check) waits until it ends.
struct LongLoad {
  static int64_t slice;   // a file at most this long is read in one go (NUVK_LOAD_SLICE)
  // Called with 0 before the first slice, with the part done between slices, and with 1 at
  // the end. False between slices: stop reading (^G).
  static bool (*hook)(BufferView& v, double done);
  static int depth;       // loads running in slices now

  // The hook, the text held while it runs.
  static bool pause(BufferView& v, double done);
  // Whether the events of a load's pause are running, which hold the text of this view.
  static bool loading(const BufferView& v);
  static void begin(const BufferView& v);
  static void end(const BufferView& v);

  // A load stopped half way marks its text; the command that loaded says so, once.
  static void stopped(const BufferView& v);
  static bool take_stopped(const BufferView& v);

  // A file inserted into a text goes in a piece at a time: should the server end meanwhile,
  // each insertion under way is taken back whole first, so that the backups it writes hold
  // the text as it was. The insertion registers its take_back(ctx) while it runs.
  static void insertion_begins(const BufferView& v, void (*take_back)(void* ctx), void* ctx);
  static void insertion_ends(void* ctx);
  static bool inserting(const BufferView& v);   // the text of v takes an insertion now
  static void take_back_insertions();
};
