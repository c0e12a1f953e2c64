#pragma once
#include <cstdint>
#include <string>

class BufferView;
class TextBuffer;

// A search from the cursor over more than one chunk runs chunk by chunk, and between chunks
// asks this hook (when set) whether to go on: done is 0 before the first chunk, the part
// searched between chunks, and 1 once the search is over (told whenever 0 was). False between
// chunks stops the search; the cursor stays where it was.
struct LongSearch {
  static int64_t chunk;
  static bool (*hook)(BufferView& v, double done);
  // Searches running chunk by chunk now: while one runs, the hook lets events through, and
  // whatever could close its pane (a client's request) waits until it ends.
  static int depth;
};

// Search options of the whole process, filled from the start-up file.
struct SearchOptions {
  bool case_sensitive = true;               // the search commands compare case
  bool highlight_all_found = true;
};
extern SearchOptions search_options;

// Plain pattern search by the bad-character rule (Horspool), in either direction, comparing
// bytes exactly or folded through BufferView::_iso2ascii. The shift is taken from the text byte
// under the window's far end, so a partial match never shifts past an occurrence.
struct SkipTable {
  static const int kMaxPattern = 256;

  // Shift per byte (folded when ignoring case); -1: the byte is not in the pattern, shift by
  // its whole length. Forward: distance of the byte's last occurrence among the first n - 1
  // characters from the pattern's end; backward: index of its first occurrence among the
  // last n - 1 characters.
  int16_t skip[256];
  unsigned char pat[kMaxPattern + 1];       // the pattern prepared last, folded when fold
  int len = -1;                             // -1: nothing prepared
  bool fold = false;
  bool backward = false;

  SkipTable();
  // Prepares the table for a pattern of at most kMaxPattern bytes; re-preparing touches only
  // the entries of the previous and the new pattern.
  void prepare(const unsigned char* pattern, int n, bool fold_case, bool backward_dir);
  // Start of the first occurrence lying wholly in [from, end), or null.
  const unsigned char* find_forward(const unsigned char* from, const unsigned char* end) const;
  // Start of the last occurrence lying wholly in [limit, end), or null.
  const unsigned char* find_backward(const unsigned char* limit, const unsigned char* end) const;
};

// Moves the cursor of w to p, as move_point_to does, but finds the cursor line in the line
// table when it is current instead of counting the newlines crossed: a search may jump
// across the whole buffer.
void move_cursor_far(BufferView& w, unsigned char* p);

// The steps of a forward incremental search, one typed character each: a longer text cannot
// occur before where its start occurred, nor at all where its start did not. Raw characters
// break this (an occurrence may not end inside one): a buffer holding some is searched from
// where the search began at each step, as is one edited since.
class IncrementalSteps {
public:
  // Where the search for text starts: the last occurrence when text extends the last text,
  // else began; fails set when the last text was not found, so neither can this one be.
  int64_t resume_from(const BufferView& v, const char* text, int64_t began, bool& fails) const;
  // The step's result: offset of the occurrence, -1 none.
  void found(const BufferView& v, const char* text, int64_t match);
  void forget() { *this = IncrementalSteps(); }

private:
  std::string text_;
  int64_t match_ = -1;
  const TextBuffer* buffer_ = nullptr;
  int edits_ = -1;
};
