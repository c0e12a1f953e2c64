#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/cipher/crypt_key.h"
#include "core/text/busy_texts.h"

class BufferView;
class NuvMode;
class RawRanges;

// What identifies the file last loaded or saved beside its modification time, so that a change
// made within the same second as ours still shows; size -1: not known (only the time counts).
struct FileStamp {
  int64_t mtime_nsec = 0, size = -1;
  uint64_t dev = 0, ino = 0;
};

// What one primitive did to the text, told to every view of the buffer after the bytes, the
// line table and the editing view's own cursor have been updated.
struct BufferChange {
  enum Kind : unsigned char {
    kInsert,      // `inserted` bytes at `at`
    kErase,       // `removed` bytes at `at`
    kOverwrite,   // `inserted` bytes rewritten in place at `at`: no position moves
    kRewrite,     // bytes rewritten in place, newlines among them: every cursor line recounted
    kClear        // the whole text removed
  };
  Kind kind;
  BufferView* by;              // the view whose primitive made the change
  unsigned char* at;           // where, in the text as it is now
  int64_t offset;              // at - buf_start
  int64_t removed, inserted;
  int newlines;                // newlines inserted or removed
  bool lines_known;            // the line table was current: visible-line tests are exact
  // An edit through the gap moves only the positions before this one (the rest of the line):
  // those after the gap stay where they are. Null: every position after the edit moves.
  const unsigned char* moved_before = nullptr;
};

// The text of one buffer and everything that belongs to it rather than to a way of showing
// it: the arrays, the line table, the file it came from, the edit counts and the undo log.
// Every view of the buffer (twin panes, tabs, the comparison's panes) holds a pointer to it
// and is told of each change; nothing is copied from one view to another.
// The colouring's states along one long hard line, so that an edit there is recoloured from a
// state near it rather than from the line's start (kept and used by the colouring engine).
struct ColourMark {
  int64_t offset;                           // a token starts here, outside any nested region
  int64_t reach;                            // the farthest byte the tokens before it looked at
  int state;
  bool semicolon_rule;                      // a token before it learns by the line's last ';'
};
struct ColourMarks {
  int64_t line = -1;                        // the hard line's start; -1 none kept
  int64_t line_end = -1;                    // its hard newline, or the buffer's end
  int64_t length = -1;                      // the buffer's length they hold for
  uint64_t table = 0;                       // the keyword table's change count they hold for
  const void* mode = nullptr;               // the mode they were made with
  int64_t edit_from = -1, edit_to = -1;     // the one edit made since, in today's offsets
  int64_t last_semicolon = -1;              // of the line, -1 none
  std::vector<ColourMark> at;               // in offset order
};

// A stretch of the text in one piece of memory: the bytes at offsets [from, to) of the text are
// base[from] .. base[to - 1], their attributes attr_base[from] .. likewise.
struct TextPiece {
  unsigned char* base;
  unsigned char* attr_base;
  int64_t from, to;
};
struct TextPieces {
  TextPiece piece[2];
  int n = 0;
  const TextPiece* begin() const { return piece; }
  const TextPiece* end() const { return piece + n; }
};

// The line table: entry i is the first byte of line i. While typing keeps the rest of the text
// apart from the line typed in (line_gap.cpp), the entries from `hole_at` on stand `hole_n`
// slots further on, so that a new line or a joined one moves no entry of the rest of the file;
// indexing hides it. Otherwise the hole is closed (hole_n 0) and the table is in one piece.
class LineTable {
public:
  unsigned char*& operator[](int64_t i) const { return raw[i >= hole_at ? i + hole_n : i]; }
  // The entries as one array: only while the hole is closed.
  unsigned char** in_one_piece() const { return raw; }

private:
  friend class TextBuffer;
  friend class BufferView;
  friend struct LineGap;
  friend struct GapProbe;
  unsigned char** raw = nullptr;
  int hole_at = 0;     // logical index of the first entry after the hole
  int hole_n = 0;      // free slots in the hole
  // The hole moves to logical index `at`, carrying the entries between across it.
  void move_hole(int at);
  // The hole, at `at`, gets n free slots; `entries` is the number of entries (n_lines + 1).
  void open(int at, int n, int entries);
  void close(int entries);
};

class TextBuffer {
public:
  unsigned char* buf_start = nullptr;
  unsigned char* buf_end = nullptr;
  unsigned char* attr_start = nullptr;
  unsigned char* attr_end = nullptr;
  int capacity = 0;                         // allocated size of each array minus one

  // Line table: (capacity + 1) / 8 entries; entry i is the first byte of line i, entry
  // n_lines is buf_end + 1. The primitives keep a current table current (entries shifted,
  // newline entries added or dropped); what cannot be applied in place makes it stale.
  LineTable line_start;
  int n_lines = 1;
  uint64_t* line_hash = nullptr;            // valid only after make_lines(true)
  uint64_t* line_hash_nb = nullptr;         // same, blanks and tabs skipped
  unsigned char lines_stale = 1;            // 2: only the newlines of [breaks_from, breaks_to)
  unsigned char* breaks_from = nullptr;     // changed, in place (soft breaks)
  unsigned char* breaks_to = nullptr;
  bool hashes_stale = true;                 // the hash arrays do not match the text
  int64_t reserved = -1;                    // length of an open insertion reservation, -1 none

  // The text as it lies in memory, for readers that go through it in order without moving it
  // (the file writer, the colouring and spelling slices): one piece, or two while keys edit a
  // line of a large buffer (no line spans them). Attributes written in place through them are
  // followed by attributes_written().
  TextPieces pieces() const;
  void attributes_written();
  // The text in one piece, [buf_start, buf_end): whatever reads it so asks this first.
  void make_whole();
  bool is_whole() const { return !gap; }
  static void make_all_whole();             // every buffer's text
  // Every buffer's text whole but that of `typed`, which keys typed into it may keep as they
  // left it.
  static void make_whole_but(const TextBuffer* typed);

  static bool typing;                       // a typing key runs: only it may open the gap
  // The gap travels far (closing, opening, following the cursor) a slice at a time; between
  // slices this is called, when set and `slice_events` is above 0, to let events through
  // (done: 0 before the first slice, the part done, 1 at the end). Every state between slices
  // is a gap in its own right: what runs meanwhile may use it or close it.
  static void (*between_slices)(BufferView& v, double done);
  static int slice_events;
  static bool gap_travelling();             // between two slices of a travel

  TextHold hold;                            // a load or a save lets events through

  bool modified = false;
  bool read_only = false;
  bool words_changed = false;
  bool spell_changed = false;
  bool soft_wrap = false;                   // soft breaks live in the text itself
  int edit_count = 0;                       // every insertion and deletion, by any view
  NuvMode* mode = nullptr;
  int64_t colour_pending = -1;              // colours are right before this offset only; -1 all
  ColourMarks colour_marks;
  int64_t shown_uncoloured = -1;            // a view shows text from here before its colours
  int64_t spell_pending = -1;               // spelling marks likewise (and where shown)

  // the file: malloc'd strings, freed with the buffer
  char* file_name = nullptr;
  int file_name_len = 0;
  char* short_name = nullptr;
  char cur_dir[256] = "~";
  int64_t mtime = 0;
  FileStamp file_stamp;
  int file_flags = 0;
  bool write_crlf = false;
  bool utf8_file = false;
  bool convert_utf8 = true;
  bool detect_encoding = true;
  bool octal = false;
  RawRanges* raw = nullptr;                 // which bytes are kept as they are (raw_ranges.h)
  // Of a ciphered file: a save keeps its salt (the key derived from it is cached).
  unsigned char cipher_salt[crypt_key::kSaltLength] = {};
  bool has_cipher_salt = false;
  // Deciphered from an older layout, whose phrase nothing checks: the text may be garbage, and
  // its file (device, inode) is never written with it; another name is.
  bool older_cipher = false;
  uint64_t older_dev = 0, older_ino = 0;
  // The phrase (crypt_key::serial) for which the user said yes to saving with the empty one.
  uint64_t empty_phrase_agreed = 0;
  // A load stopped half way: its file (device, inode) is never written with the part.
  bool partial_load = false;
  uint64_t partial_dev = 0, partial_ino = 0;
  bool emoji_received = false;              // an emoji code came in by an edit, not the file
  bool c1_from_file = false;                // the file read held bytes 0x80-0x9F of its own
  bool cr_line_ends = false;                // lines end in CR-LF with the CR kept in the text
  bool one_line_end = false;                // the user chose one ending for all lines: a kept
                                            // CR is written as that ending, not beside it

  // undo log
  FILE* undo_fp = nullptr;
  int64_t redo_limit = 0;
  bool undoing = false;
  bool undo_suspended = false;
  bool no_command_blocks = false;
  uint32_t buffer_id = 0;
  // The log's records replay from an empty text (false once it was reset over a text).
  bool log_replays = true;
  // The records up to this log offset give the text of the file stamped below; -1: none.
  int64_t logged_file_pos = -1;
  FileStamp logged_file_stamp;
  int64_t logged_file_mtime = 0;
  // kEncodingUtf8 | kEncodingCrlf it was written in, | kEncodingGzip when compressed
  int logged_file_encoding = 0;
  int64_t logged_file_text = 0;             // bytes its text came to before compression

  // The views, in the order they were attached; the first is the one the buffer was made for.
  std::vector<BufferView*> views;
  unsigned char n_views = 0;

  ~TextBuffer();
  void attach(BufferView* v);
  void detach(BufferView* v);               // true of the last view: the caller frees the buffer
  void notify(const BufferChange& c);       // every view, the editing one included
  // Before a change: each view but the editing one (which places itself) notes the offsets of
  // the lines it shows.
  void note_visible(const BufferView* by);
  // The arrays moved by d (text) and da (attributes): every view's pointers follow.
  void rebase(ptrdiff_t d, ptrdiff_t da);
  bool table_current() const { return !lines_stale; }
  void mark_lines_stale() {
    lines_stale = 1;
    hashes_stale = true;
  }
  // Bytes of [from, to) became newlines or stopped being ones, none moved (a line folded or
  // unfolded): only the entries there are made again, the later ones shifted, rather than the
  // whole table of a large file.
  void breaks_changed(unsigned char* from, unsigned char* to) {
    hashes_stale = true;
    if (lines_stale == 1) return;
    if (lines_stale == 2) {
      from = from < breaks_from ? from : breaks_from;
      to = to > breaks_to ? to : breaks_to;
    }
    lines_stale = 2;
    breaks_from = from;
    breaks_to = to;
  }

private:
  // While keys edit one line of a large buffer, the text after that line's newline stands
  // gap_len bytes further on, so that a key moves only the rest of its line rather than the
  // rest of the file (line_gap.cpp). The gap starts just after the newline and is filled with
  // newlines whose attribute is that newline's, so that a walk back from the line after it
  // still stops at its start. There is at most one gap in the process. The typing primitives
  // and the drawing of the pane typed in read across it; the readers of pieces() see the lines
  // before it and those after it; everything else has it closed first (make_whole).
  friend class BufferView;
  friend struct LineGap;
  friend struct GapProbe;                   // the tests' and benchmarks' look inside
  unsigned char* gap = nullptr;             // first byte of the gap; null: none
  int64_t gap_len = 0;
  static int64_t gap_from;                  // buffers of at least this length get one
  static int64_t gap_slice;                 // bytes carried across the gap in one slice
  static TextBuffer* gap_owner();
  void close_gap();
  void mirror_gap();                        // after the bytes before the gap changed
};
