// A read-only text indexed by lines, with the line hashes the comparison works on, and the
// reader that rebuilds a new text from an old one and an edit script.
#pragma once
#include <cstdint>
#include <cstdio>
#include <deque>
#include <string>
#include <vector>

class Buffer {
 public:
  Buffer() = default;
  // Reads count bytes from the file's current position, or the rest of the file when count is 0.
  // A read error leaves an empty buffer with ok() false.
  Buffer(FILE* f, int count);
  ~Buffer();
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  // Takes ownership of text (new[]-allocated, length + 1 bytes: one byte after the end is
  // written with a newline). Returns the line count.
  int init(unsigned char* text, int length);
  // Copies length bytes into a buffer of its own.
  int init_copy(const void* text, int length);

  // Applies an edit script read from the file's current position, stopping after its closing
  // line. The result is a new[] array (freed by the caller); returns its length, or -1 with
  // result null when the script is malformed. An empty result has length 0 and a non-null array.
  int apply_script(FILE* script, unsigned char*& result) const;

  bool ok() const { return ok_; }
  int lines() const { return nlines; }
  int length() const { return len; }
  const unsigned char* text() const { return text_; }
  // Hashes of the lines' bytes, for comparing two buffers with each other (a hash of its own,
  // read a word at a time: not the editing views' line hash). Made on first use.
  const uint64_t* hashes() const;
  // Hashes lines [from, to) only, for a comparison that knows the others equal already; the
  // array has an entry for every line, those outside the range unset.
  const uint64_t* hashes(int from, int to) const;
  // The line hashes skipping blanks and tabs, made on first use: only the display's
  // comparison asks for them.
  const uint64_t* blank_free_hashes() const;
  // Where each line starts: lines + 1 entries, the last one the end of the text. Made on first
  // use, as the hashes are.
  const unsigned char* const* starts() const;
  // The entries [from, to] only, walking from line from, which starts at byte offset: all a
  // comparison needs that knows the other lines equal. A later use beyond them makes them all.
  const unsigned char* const* starts(int from, size_t offset, int to) const;
  // Bytes of line k, its newline included (the last line has none).
  int line_bytes(int k) const {
    const unsigned char* const* s = starts();
    return (int)(s[k + 1] - s[k]);
  }

 private:
  void clear();
  void fill_starts(int from, size_t offset, int to) const;
  unsigned char* text_ = nullptr;
  int len = 0;
  int nlines = 0;
  uint64_t* hash = nullptr;     // lines + 1 entries
  mutable bool hashed = false;  // every line's hash made
  mutable uint64_t* hash_nb = nullptr;  // blanks and tabs skipped; null until asked for
  mutable const unsigned char** start = nullptr;  // lines + 1 entries, the last one the end of the text
  mutable int made_from = 0, made_to = 0;         // the entries of start made
  bool ok_ = true;
};

// The lines two texts share at their start and, after those, at their end, found by comparing
// bytes: what a comparison can set aside before hashing a line.
struct CommonLines {
  int head = 0;
  int tail = 0;
  size_t head_offset = 0;   // where line head starts, in both texts
};
CommonLines common_lines(const Buffer& a, const Buffer& b);

// A text as pieces, one a line (its newline included, the last line without one), pointing into
// storage kept alive by the caller: a chain of scripts applies in time proportional to the lines
// touched and moved, not to the bytes. The text is the pieces end to end.
struct LinePieces {
  struct Piece {
    const unsigned char* p;
    size_t len;
  };
  std::vector<Piece> lines;
  std::deque<std::string> joined;   // lines put together where an insertion ended without newline
  size_t total = 0;                  // bytes

  void assign(const unsigned char* text, size_t length);
  // Applies an edit script held in memory (it must outlive the pieces), checked as
  // Buffer::apply_script checks it; false, the pieces unchanged, when it is malformed.
  bool apply_script(const unsigned char* script, size_t size);
  std::string text() const;
};
