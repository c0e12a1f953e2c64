#pragma once
#include <cstdint>

class BufferView;

// A save of a large text runs in slices: between two of them the hook lets events through, so
// that other windows answer and the status line shows how far it is. Meanwhile the text is
// held (busy_texts.h), and whatever could close its pane (a client's request, a repository
// check putting files back) waits until it ends.
struct LongSave {
  static int64_t slice;   // a text at most this long is written in one go
  // Called with 0 before the first slice, with the part written between slices, and with 1
  // at the end.
  static void (*hook)(BufferView& v, double done);
  static int depth;       // saves running in slices now

  // The hook, the text held while it runs.
  static void pause(BufferView& v, double done);
  // Whether the events of a save's pause are running, which hold the text of this view.
  static bool saving(const BufferView& v);
  static void begin(const BufferView& v);
  static void end(const BufferView& v);

  // ^G while it runs: the save gives up at its next pause, the old file left as it was.
  static void stop(const BufferView& v);
  static bool stopping(const BufferView& v);
};
