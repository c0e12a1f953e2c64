#pragma once
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>

#include "core/text/column_memo.h"
#include "core/text/files.h"
#include "core/text/kill_stack.h"
#include "core/text/text_buffer.h"

class NuvMode;
class RawRanges;

// The search state of one view (the searches are in core/search/).
struct SearchState {
  bool search_case_sensitive = true;
  // Where the last forward regular-expression match ended, as the length of text after it
  // (-1 none): an empty match there is passed over, so repeated searches move on.
  int64_t re_resume_tail = -1;
  bool stopped = false;   // the last search from the cursor was stopped before its end
};
struct RawCursor;

// One row of the symbol or emoji table: a UTF-8 sequence and the internal byte that stands for it.
// A row whose text is null is empty.
struct UTF8Code {
  const char* text;
  int len;
  unsigned char code;
};

// One view of a text buffer, without any display: the cursor, marks and tracked positions, the
// lines shown, the selection, and every operation that reads or edits the text (primitives,
// encodings, files, undo log, kill stack, searches). The editing widget adds drawing, events
// and commands on top; what a view needs of the screen it asks through the virtual hooks.
//
// The buffer's own values are reached under their usual names through references into the
// shared TextBuffer, so that every view sees one text, one line table and one set of flags.
class BufferView {
public:
  // --- process-wide values read at start-up (set by the shell)
  static char* home_dir;          // HOME
  static char* user_name;         // USER
  static char user_lang[3];       // two letters
  static char user_charset[64];
  static bool user_admin;         // effective user id is 0
  static const char* os_type;
  static char kbd_layout[128];
  static bool us_keyboard;
  static int default_font_size;

  // --- status line (core/text/message.cpp)
  // Formats the text, appends it to the message log and hands it to show_message. While
  // quiet_messages is above 0 the text reaches only the log, and the last one is kept in
  // quiet_text: files opened for a request say nothing unless their loading fails.
  void message(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  static int quiet_messages;
  static char quiet_text[256];

  // --- what a view asks of whatever shows it; a view without a display does nothing
  virtual void show_message(const char* text) {}    // null clears the status line
  virtual void refresh() {}                          // the view must be drawn again
  virtual void modified_changed(bool m) {}
  virtual void name_changed(const char* short_name) {}
  virtual void after_paste(int inserted, int count, int ch) {}
  // Offers UTF-8 text to the system selection and clipboard; false when there is none.
  virtual bool offer_clipboard(const char* utf8, int len) { return false; }

  BufferView(bool monoline, BufferView* other);     // other: a view whose buffer is shared
  virtual ~BufferView();
  BufferView(const BufferView&) = delete;
  BufferView& operator=(const BufferView&) = delete;

  TextBuffer* const buffer;                 // shared by every view of it

  // ======================================================================================
  // --- buffer & line table (core/text/buffer.cpp)
  // ======================================================================================
  // The text lives in [buf_start, buf_end) of one array (while keys edit a line of a large
  // buffer, the rest of the text stands apart: see core/text/line_gap.cpp, and read the text
  // through TextBuffer::pieces or after TextBuffer::make_whole); the byte before
  // buf_start and the byte at buf_end are newline sentinels. attr_* is a parallel array with
  // one attribute byte per text byte (0 at both sentinels). point and attr_point move together.
  static const int kNumSlots = 12;          // tracked positions shifted by every edit
  static const int kMarkSlot = 0;           // 1..7 the mark ring
  static const int kWorkPosSlot = 8;
  static const int kSavedMarkSlot = 9;
  static const int kFoundFromSlot = 10;     // the stretch that holds every search highlight
  static const int kFoundToSlot = 11;
  static const int kInitialBufferSize = 4096;
  static const int kMaxTabEquiv = 32;
  static const int64_t kMaxBufferSize = 0x7ffffff0;   // sizes and offsets are 32-bit

  unsigned char*& buf_start;
  unsigned char*& buf_end;
  unsigned char*& attr_start;
  unsigned char*& attr_end;
  int& capacity;
  LineTable& line_start;
  int& n_lines;
  uint64_t*& line_hash;
  uint64_t*& line_hash_nb;
  unsigned char& lines_stale;
  bool& hashes_stale;
  unsigned char& n_views;

  // This view's own. The cursor, the tracked positions, the lines shown and the goal column
  // are every concern's: the primitives, the movements, the commands and the drawing set and
  // read them.
  unsigned char* point = nullptr;
  unsigned char* attr_point = nullptr;
  unsigned char* pos_slot[kNumSlots] = {};
  unsigned char*& mark() { return pos_slot[kMarkSlot]; }
  unsigned char*& work_pos() { return pos_slot[kWorkPosSlot]; }
  unsigned char*& saved_mark() { return pos_slot[kSavedMarkSlot]; }
  // The mark ring's cycle: set and read by the mark commands; n_marks is taken over by a new
  // view of the buffer (the constructor).
  int cur_mark = 1, last_mark = 1, n_marks = 0;
  unsigned char col_stale = 0;   // cur_col is to be measured again: set by every move and edit
  int cur_line = 0;        // line-table index of point, -1 unknown
  int cur_col = 0;         // goal column in pixels
  int top_line = 0;
  int n_visible = 1;
  int h_scroll = 0;
  // Set by the mode's look and change-tab-equivalent; read by the measures, the drawing and
  // the indentation.
  int tab_equiv = 8;
  int tab_width_px = 64;

  // Selection and search highlight: set by the commands, the events and the searches; read by
  // the drawing, and kept right by the primitives.
  unsigned char* sel_start = nullptr;
  unsigned char* sel_end = nullptr;
  unsigned char sel_shown = 0;
  unsigned char* hl_start = nullptr;
  unsigned char* hl_end = nullptr;

  bool is_twin = false;                     // built over another view's buffer (set by the
                                            // constructor; read by the commands that prompt)
  bool monoline = false;                    // a one-line field: set by the constructor
  // A one-line field that hides its text: set by the key prompt; read by the drawing and the
  // kill stack (nothing of it is kept).
  bool password = false;
  // A prompt answering for a ciphered buffer: what is typed there is as secret as that
  // buffer's text. Set by the prompt while it asks.
  bool serves_secret = false;
  // Set by the mode's look and toggle-line-numbers; read by the drawing and the window size.
  bool with_line_number = false;
  // The text takes no new line: set by one-line fields and the comparison; read by typing,
  // the kill and paragraph commands and the paste.
  bool no_newline = false;
  bool& soft_wrap;
  // Set by the mode's look and the spelling commands; read by typing, the dispatcher's
  // language guess, loading and the status line.
  bool spelling = false;
  bool& modified;
  bool& read_only;
  bool& words_changed;
  bool& spell_changed;
  int& edit_count;
  // The mode the editing code asks (word delimiters, indentation, comments): set on every
  // view of the buffer by apply_mode and the file commands; read through the mode hooks.
  NuvMode* eff_mode = nullptr;
  NuvMode*& mode;
  static NuvMode* fundamental_mode;
  static NuvMode* mono_mode;

  char*& file_name;
  int& file_name_len;
  char*& short_name;
  char (&cur_dir)[256];

  bool new_buffer(int64_t size);            // false (and a message) when it cannot be allocated
  void give_back_room();                    // the arrays' pages past the text go back
  bool make_lines(bool hashes);             // may relocate the buffer
  int set_cur_line();
  bool clear_buffer();
  void modify_buffer(bool m);
  bool value(char* out, int size);
  // A one-line field keeps a newline as 0xA0: its text given back with the newlines again. A
  // 0xA0 inside a UTF-8 character (the second byte of "à") is that character's.
  static void monoline_newlines(char* text, int64_t len);
  bool value(const unsigned char* text);
  void beginning_of_buffer();
  void clear_selection();
  static uint64_t current_time();
  static uint64_t line_hash_of(const unsigned char* from, const unsigned char* to, bool skip_blanks);
  int64_t length() const { return buf_end - buf_start - buffer->gap_len; }
  // The offset of a position in the text, the gap left out, and back.
  int64_t offset_of(const unsigned char* p) const {
    int64_t o = p - buf_start;
    return buffer->gap && p >= buffer->gap + buffer->gap_len ? o - buffer->gap_len : o;
  }
  // What offsets of positions at and around p are counted from: past the gap, the text stands
  // gap_len further on. (No line, and so no raw character, spans the gap.)
  unsigned char* base_of(const unsigned char* p) const {
    return buffer->gap && p >= buffer->gap + buffer->gap_len ? buf_start + buffer->gap_len
                                                             : buf_start;
  }
  unsigned char* at_offset(int64_t off) const {
    return buffer->gap && buf_start + off >= buffer->gap ? buf_start + off + buffer->gap_len
                                                         : buf_start + off;
  }
  bool table_current() const { return !lines_stale; }
  void mark_lines_stale() { buffer->mark_lines_stale(); }
  int line_of(const unsigned char* pos);    // line-table index of pos (the table is current)

  // What another view's edit means for this one: positions shift, the cursor line follows,
  // and the view is drawn again when the change reaches the lines it shows.
  void buffer_changed(const BufferChange& c);
  void rebase(ptrdiff_t d, ptrdiff_t da);
  // The positions in [from, to) (to null: every one from `from` on) move by d: the gap opened,
  // closed or moved there.
  void shift_range(const unsigned char* from, const unsigned char* to, ptrdiff_t d);
  // Past the newline at q: the start of the line after it, beyond the gap when it is there.
  unsigned char* past_newline(unsigned char* q) const {
    return buffer->gap && q + 1 == buffer->gap ? buffer->gap + buffer->gap_len : q + 1;
  }
  // Of a line's start p, where the newline before it stands (p - 1, or before the gap).
  unsigned char* before_line(unsigned char* p) const {
    return buffer->gap && p == buffer->gap + buffer->gap_len ? buffer->gap - 1 : p - 1;
  }
  // Pixel columns known on the cursor's line: kept by the measures; cleared by the edits.
  ColumnMemo columns;
  void note_visible();
private:
  int64_t vis_from = 0, vis_to = 0;         // offsets of the lines shown, noted before a change
  bool remake_lines_before_gap();
  bool grow_by_pages(int64_t size);         // new_buffer's growth in place
public:

  // Mode values read by the editing code, asked of eff_mode (possibly null) through hooks
  // that the modes install. Without a hook, or for a null answer, a buffer has Fundamental's
  // values: these word delimiters.
  static const char kFundamentalWordDelimiters[];
  static const char* (*mode_word_delimiters)(NuvMode* mode);
  static bool (*mode_indent_with_tabs)(const NuvMode* mode);
  const char* word_delimiters();            // the terminating zero counts as a delimiter

  // ======================================================================================
  // --- primitives (core/text/primitives.cpp)
  // ======================================================================================
  // Every change of the text goes through these: they edit the buffer once, keep this view's
  // cursor and the shared line table right, log undo records, call the colouring engine and
  // tell every view of the buffer what changed. Any other pointer into the buffer (locals)
  // is invalid after them.
  static const int kRecolourLimit = 999999;  // whole-buffer re-colouring up to this length
  // The primitives leave the colours alone: set around a load, by the comparison and by
  // the benchmarks; read by the primitives.
  bool no_recolour = false;

  // The longest text an edit may make: a file of that size opens again, a load needing room
  // beyond the text. Below kMaxBufferSize; tests lower it.
  static int64_t max_text;
  // Whether `more` bytes fit under max_text; when not, says so and is false.
  bool room_for_text(int64_t more);
  // Whether the text is held by a load or a save letting events through (busy_texts.h); when
  // it is, says so. The primitives refuse an edit then; so does a command before it starts.
  bool refused_busy();
  bool insert_string(const unsigned char* text, int len, const unsigned char* attrs = nullptr);
  bool delete_char(int n);
  // The same edits through the gap after the cursor's line (line_gap.cpp): false, with nothing
  // done, when the edit or the buffer does not allow it.
  bool insert_in_gap(const unsigned char* text, int len, const unsigned char* attrs);
  bool delete_in_gap(int n);
  bool replace_string(const unsigned char* text, int len);
  bool replace(unsigned char* at, int old_len, const unsigned char* text, int new_len);
  int delete_selection();
  int line_bsearch(const unsigned char* pos, int first, int count);
  int num_line(const unsigned char* pos);
  int get_indent(bool braces, bool* use_tabs = nullptr, const unsigned char* pos = nullptr);
  void move_point_to(unsigned char* pos);    // cursor, attr_point and cur_line in step
  // An insertion whose bytes are written straight into the buffer (a file read into it):
  // reserve_insertion opens room for len bytes at the cursor and returns it (null, with a
  // message, when the buffer cannot grow); commit_insertion(n) makes its first n bytes an
  // insertion with attribute 0, logged and tracked as insert_string does; cancel_insertion
  // closes it. In between nothing else may touch the buffer. commit_part(n), on room that ends
  // the buffer, makes its first n bytes such an insertion and keeps the rest reserved after
  // them (it overwrites their first byte with the end sentinel).
  int64_t& reserved;
  unsigned char* reserve_insertion(int64_t len);
  bool commit_insertion(int64_t n);
  bool commit_part(int64_t n);
  void cancel_insertion();
  // Room for `len` more bytes holding `lines` more lines, so that insertions adding up to them
  // move no array: false (with a message) when the buffer cannot grow.
  bool reserve_capacity(int64_t len, int64_t lines);

  // ======================================================================================
  // --- encodings (core/text/encodings.cpp)
  // ======================================================================================
  enum FileFlag {
    kFileIso = 1, kFileUtf8 = 2, kFilePlain = 4, kFileBinary = 8,
    kFileCrlf = 16, kFileGzip = 32, kFileCiphered = 64
  };
  // Text typed here must not reach a file in plain: a ciphered buffer, hidden input, or a
  // prompt answering for either (the kill stack, the patterns and the like stay in memory).
  bool is_secret() const { return (file_flags & kFileCiphered) || password || serves_secret; }
  int& file_flags;
  bool& write_crlf;
  bool& utf8_file;
  bool& convert_utf8;
  bool& detect_encoding;
  bool& octal;
  static UTF8Code utf8_symbols[32];
  static UTF8Code utf8_emojis[32];
  static int n_symbols;
  static int n_emojis;
  // The row of the symbol or emoji table whose whole text starts at p, p < end: p advances past
  // it, *len (when given) drops by its length - 1, and the row's byte is returned; else 0 and p
  // stays. A row is matched only when all its bytes lie before end.
  static unsigned char utf8_to_symbol(const unsigned char*& p, const unsigned char* end,
                                      int* len = nullptr);
  static unsigned char utf8_to_emoji(const unsigned char*& p, const unsigned char* end,
                                     int* len = nullptr);
  // The symbol row drawn for one of the four slot bytes 0xA4, 0xAA, 0xBA, 0xB4 (0 for others).
  static int symbol_to_utf8(unsigned char c);

  static int file_type(const unsigned char* buf, int64_t len);
  // With `raw`, the bytes kept as they are (sequences without a one-byte code, bytes no reading
  // decodes) are added there at base + their offset in the output.
  int64_t utf2iso(unsigned char* buf, int64_t len, bool set_flags, RawRanges* raw = nullptr,
                  int64_t base = 0);
  static int utf2iso(const unsigned char* src, unsigned char* dst, int len,
                     RawRanges* raw = nullptr);
  // Text with no record of its raw bytes: a lead byte followed by continuation bytes is taken
  // for a raw sequence.
  static int64_t iso2utf8(const unsigned char* src, unsigned char* dst, int64_t len);
  // Every byte one character of the internal code.
  static int64_t chars_to_utf8(const unsigned char* src, unsigned char* dst, int64_t len);

  // Which bytes of the buffer are raw (core/text/raw_ranges.h): one set per buffer, shifted by the
  // primitives through the raw_* notifications below, which are their only callers.
  RawRanges*& raw;
  // The insertion puts back text taken out: set by yank and the recovered buffers; read by
  // raw_inserted.
  bool raw_restoring = false;
  // The insertion is a file being loaded: set by the loading; read by raw_inserted.
  bool raw_from_file = false;
  void raw_inserted(int64_t offset, int64_t len);
  void raw_erased(int64_t offset, int64_t len);
  void raw_replaced(int64_t offset, int64_t len, const unsigned char* text);
  void raw_cleared();
  // [offset, offset + len) goes in more than one step but comes back whole from the undo log.
  void raw_remember(int64_t offset, int64_t len);
  // Length of the raw character starting at p (ending at p), 0 when that byte is not raw.
  int raw_len_at(const unsigned char* p) const;
  int raw_len_before(const unsigned char* p) const;
  // The same as raw_len_at for a walk that mostly moves forward.
  int raw_len_at(const unsigned char* p, RawCursor& walk) const;
  bool raw_empty() const;
  // The buffer is written as ISO-8859 (or as its bytes) yet received characters that encoding
  // cannot hold: a raw sequence or an emoji.
  bool holds_non_latin1() const;
  // The buffer still holds bytes 0x80-0x9F read from its ISO-8859 file: written as UTF-8 they
  // would become emoji, and they cannot be told from emoji typed since.
  bool holds_file_c1() const;
  // From now on the buffer is written as UTF-8.
  void take_utf8();
  bool raw_boundary(const unsigned char* p) const;   // p is not inside a raw character
  // Grapheme clusters (core/text/grapheme.h) within a line: the bytes from p to the end of its
  // cluster, from the start of the cluster ending at p, and whether p is between two.
  // `raw_at_p`, when known (not -1), is raw_len_at(p).
  int cluster_len_at(const unsigned char* p, RawCursor* walk = nullptr, int raw_at_p = -1) const;
  int cluster_len_before(const unsigned char* p) const;
  bool cluster_boundary(const unsigned char* p) const;
  // The combining mark that ends the cluster before p, when that cluster is a letter with its
  // marks (no emoji sequence): its length, else 0.
  int mark_len_before(const unsigned char* p) const;
  // The bytes [offset, offset + len) take the raw ranges of `rel` (offsets relative to it).
  void mark_raw(int64_t offset, int64_t len, const RawRanges& rel);
  // UTF-8 of buffer text [from, from + len): raw bytes as they are, or, unless exact, a raw
  // byte that is no character as U+FFFD. out holds 4 bytes per byte.
  int64_t to_utf8(const unsigned char* from, int64_t len, unsigned char* out, bool exact) const;
  // The same for text out of any buffer: a complete sequence is taken for a raw character, as
  // text with no record of its raw bytes is read.
  static int64_t loose_to_utf8(const unsigned char* from, int64_t len, unsigned char* out);

  // ======================================================================================
  // --- loading & saving files (core/text/files.cpp)
  // ======================================================================================
  // Only regular files are read. Every failure says why through message and returns false,
  // leaving the buffer as it was. Ciphered content (cipher/ciphered_file.h) is deciphered with
  // the process's pass phrase; without one it is loaded as it is, in octal, flags plain and
  // binary. A wrong phrase or a file changed since it was ciphered loads nothing.
  int64_t& mtime;
  typedef ::FileStamp FileStamp;
  FileStamp& file_stamp;
  void remember_file(const struct stat* st);   // mtime and file_stamp; null: none
  // The file at `path` (null: file_name) is no longer the file remembered.
  bool changed_on_disk(const char* path = nullptr) const;
  static int64_t load_limit();                 // largest text a load takes, under free memory
  // (options: file_options, core/text/files.h)

  FILE* open_for_loading(const char* path); // "rb" without blocking on a FIFO; null if not regular
  bool load_file(const char* path);
  bool load_file(FILE* fp, const char* path, bool raw);
  bool insert_file(FILE* fp, const char* path, bool raw);
  // Writes the encoded (and compressed) buffer to the open stream, checking every write; fp is
  // left open and unchanged. Saving a user's file goes through save_file instead.
  bool write_file(FILE*& fp, const char* path);
  // Writes a temporary file beside `path`, syncs it and renames it over the target, keeping
  // its mode and owner; logs a Saved File record and clears `modified` only on success.
  bool save_file(const char* path);
  // Held (when set) while a save writes and replaces its file: whoever else replaces working
  // files (a project's background check) checks them under it, so neither loses the other's.
  static std::mutex* save_lock;
  static int decode_umask(const char* path);
  static void tilde(char*& path);
  // The process key (cipher/crypt_key.h): true when there is one. Without force a key already
  // set is taken; else key_hook asks for one (the window's prompt; no while the windows are
  // restored at start-up). No hook: no key.
  static bool (*key_hook)(BufferView& w, bool force);
  bool get_key(bool force);
  // A load deciphered what looks binary (read-only, a wrong key?): set by the loading; read
  // by the save and the file commands' message.
  bool key_doubtful = false;
  // A file of an older cipher layout opens read-only with this message; it is saved under
  // another name only, in the new layout.
  static const char kOlderCipherMessage[];
  // Questions of a save; no hook: no.
  static bool (*yes_no_hook)(BufferView& w, const char* question);
  // An empty answer at the key prompt takes the built-in phrase: said when it is given, and a
  // buffer is ciphered with it only after a yes to the question.
  static const char kEmptyPhraseWarning[];
  static const char kEmptyPhraseQuestion[];

  // ======================================================================================
  // --- undo log (core/text/undo_log.cpp)
  // ======================================================================================
  enum UndoKind {
    kUndoInsert = 0, kUndoDelete = 1, kUndoMovecur = 2,
    kUndoCommand = 3, kUndoFilename = 4, kUndoSavedFile = 5,
    // A save over the file whose text the log holds: where the records give it, no copy.
    kUndoSavedMark = 6,
    // The buffer closed: its name; the records before it give its text.
    kUndoClosed = 7
  };
  FILE*& undo_fp;
  int64_t& redo_limit;
  bool& undoing;
  bool& undo_suspended;
  bool& no_command_blocks;
  // The undo blocks' numbering: the comparison points both its panes' block_no at one
  // counter and sets pane_bit for the steps both take; the undo log reads them.
  unsigned char pane_bit = 0;
  uint32_t own_block_no = 0;
  uint32_t* block_no = &own_block_no;
  uint32_t& buffer_id;
  static char undo_dir[256];
  // The buffer's log moves into memory and its file goes: the text of a ciphered buffer is
  // logged nowhere on disk.
  void keep_undo_log_in_memory();
  static uint32_t nuv_current_id;
  static char* last_filename[1024];
  // What the file was when a buffer of that number closed: a buffer brought back from its log
  // is the same edit of the same file, not one made over a file changed since.
  // So is the way its text is read and written: character set, line ends, compression.
  struct FileIdentity {
    int64_t mtime = 0;
    FileStamp stamp;
    int file_flags = 0;
    bool write_crlf = false, utf8_file = false, convert_utf8 = true, octal = false;
    bool cr_line_ends = false, emoji_received = false;
  };
  static FileIdentity closed_identity[1024];
  static BufferView* _goodbye_;

  // Called by the constructor for the first view of a buffer that is not a one-line field
  // (further views share the log), and by the destructor of its last view, whatever
  // undo_fp holds: the name ("Untitled-%d" when none), last_filename, the closing records,
  // the cut at redo_limit, _goodbye_ and the close.
  void open_undo_log();
  void close_undo_log();
  void undo_write_block(int kind, int offset, const unsigned char* data, int len,
                        const unsigned char* attrs);
  // An Insert record without attributes, its text copied into the log `piece` bytes at a time
  // with between(ctx, bytes copied) after each: a large load lets events through there. A
  // false answer ends the record with the bytes copied so far; the result is their number
  // (len when the whole text is logged, or when the log failed and was reset).
  int64_t undo_write_insert(int offset, const unsigned char* data, int len, int64_t piece,
                            bool (*between)(void* ctx, int64_t done), void* ctx);
  // The records from the log position `pos` on are gone: an edit taken back before it was
  // whole leaves no trace. pos is a position the log held (ftello before a record).
  void undo_cut(int64_t pos);
  // Undo and redo check every record against the log and the buffer before applying it; a
  // damaged or truncated log stops them with a message (result false, position kept).
  bool undo_block(bool& file_event);
  bool redo_block(bool& file_event);
  uint32_t get_undo_block_num(bool previous);
  void undo_history();
  // The Saved File payload of `path` as it is now (new[]); null with a message when the path
  // exists but is not a regular file or cannot be read whole.
  unsigned char* preserve_file(const char* path, int& len);
  // The same payload for a save, without the old bytes in memory: open_old_file takes the
  // path's times and keeps the file open (false, with a message, as above); after the rename
  // the descriptor still holds the old bytes, which log_saved_file copies into the record.
  struct OldFile {
    unsigned char* head = nullptr;          // the payload up to the file's bytes (malloc'd)
    int head_len = 0;
    int fd = -1;                            // -1: the path did not exist
    int64_t size = 0;
    ~OldFile();
  };
  bool open_old_file(const char* path, OldFile& old);
  // True: the record is in the log. A copy of the file's bytes calls `pause` with the part
  // copied between pieces of `piece` bytes, so that events run meanwhile.
  bool log_saved_file(int offset, OldFile& old, void (*pause)(void* ctx, double part) = nullptr,
                      void* ctx = nullptr, int64_t piece = 0);
  // The file just loaded or saved (its stat; null: none or not known) is the text the log
  // gives at redo_limit: a save over it can log a mark instead of a copy. A gzip file needs
  // the length of its text before compression (text_len).
  void note_logged_file(const struct stat* st, int64_t text_len = -1);
  // kEncodingGzip only in the log's marks: how the text is put back.
  enum { kEncodingUtf8 = 1, kEncodingCrlf = 2, kEncodingGzip = 4 };
  int file_encoding() const;   // how a save writes the text now
  // Writes text (attributes byte for byte) to path as a save of this buffer in `encoding`
  // would, when it comes to `size` bytes; false with a message otherwise (the file left as
  // it is).
  bool put_back_text(const char* path, const std::string& text, const std::string& attrs,
                     int encoding, int64_t size);

  // ======================================================================================
  // --- kill stack (core/text/kill_stack.cpp)
  // ======================================================================================
  // One stack for the whole process, in an anonymous file read backwards through back links.
  // A push goes on the top and cuts the file there: dropped records are gone for good. Every
  // failure says why through message; a failed push leaves the top as it was.
  static FILE* kstack_fp;
  static int64_t cur_killed_blk;            // offset just past the top record, 0 empty
  static uint64_t kill_serial;              // changes with every push and every drop
  // The next push goes to the clipboard too: set by the kill commands' "clipboard"
  // argument; read and cleared by the push.
  bool kill_to_clipboard = false;
private:
  uint64_t own_kill = 0;                    // kill_serial just after this view's last push
public:
  // The yank-previous cycle (core/text/kill_stack.h): kept by the kill stack; ended by the
  // dispatcher and the paste through end_yank_cycle.
  YankCycle yank_cycle;
  // (options: kill_options, core/text/kill_stack.h)

  static bool open_kill_stack();            // once per process, at the first construction
  bool write_killed_block(const unsigned char* text, int len, const unsigned char* attrs);
  bool up_kill_stack(int n);
  // The n-th newest record put at the cursor; its length. With crlf, each newline in it that
  // has no CR before it is put in with one (a CR-LF line split by the text).
  int yank(int n, bool crlf = false);
  // One step of the yank-previous cycle; crlf as for yank (the line the cycle's text splits
  // is the same at every step).
  bool yank_previous_(bool crlf = false);
  // Ends the cycles of every view of the buffer: the text left is logged as one command
  // (Command and Insert records) and the buffer marked modified. The dispatcher calls it
  // before every command but yank-previous, the paste handler before it inserts.
  void end_yank_cycle();
  // For merging consecutive kills: the top record is still the one this view pushed last
  // (no push or drop anywhere since).
  bool kill_on_top() const;
  // When kill_on_top: puts that record back at the cursor and drops it; its length, else -1.
  int take_back_kill();
  bool top_ks_to_clipb();
  // The kills push before they delete: when the push fails nothing is deleted.
  // kill_line: n = 0 to the line end (the offset of the stretch's end, the cursor's when
  // nothing went, -1 when only the newline went); n < 0 with the newline; n >= 1 whole lines
  // from the line start. Those two give the length.
  int kill_line(int n);
  bool delete_word(int n);
  int rubout_word(int n);
  int wipe_point_mark();
  int copy_line();                          // the offset of the line end, 0 when nothing
  int copy_point_mark();

  // ======================================================================================
  // --- search (core/search/string_search.cpp, core/search/regex_search.cpp, core/search/regex.h)
  // ======================================================================================
  // Plain searches compare bytes exactly, or folded through _iso2ascii when
  // search_case_sensitive is clear; a pattern of more than 256 bytes never matches. Regular
  // expressions match within one line. Searches only read the buffer, and a search that finds
  // nothing leaves the cursor where it was.
  static const unsigned char _iso2ascii[256];
  static const unsigned char kAnyNonAscii = 0xF8;   // alone, a pattern for any code >= 128
  static char search_pattern[256];          // the last plain pattern, cut to 255 bytes
  static char regexp_pattern[256];          // the last regular expression, cut likewise
  SearchState search_state;                 // with search_options (core/search/string_search.h)

  // End of the first occurrence lying in [from, end) (from itself for an empty pattern).
  unsigned char* forward_search(const char* pattern, unsigned char* from, unsigned char* end);
  bool forward_search(const char* pattern, bool remember);   // from point; true: point moved
  // Start of the last occurrence beginning at or after limit whose last byte is at or before
  // from, one beginning at from excepted.
  unsigned char* backward_search(const char* pattern, unsigned char* from, unsigned char* limit);
  bool backward_search(const char* pattern);
  int getpos(const char* text);             // offset of the first occurrence's end, or -1
  // Null on success (the cursor at the match's end, or start backwards), else the error text.
  const char* forward_re_search(const char* pattern, unsigned char*& match_start);
  // The expression the user compiled last ("" one that did not compile): an empty search
  // pattern stands for it.
  static void note_user_regexp(const char* pattern);
  const char* backward_re_search(const char* pattern, unsigned char*& match_end);
  // The next match from the cursor with the template expanded into result (result_size
  // bytes); false when there is none or it does not fit ("re too long." is said). With
  // raw_bytes (result_size flags), each byte of the result kept as it is is flagged 1: those
  // copied from raw characters of the match, and the characters of the template with no
  // one-byte code.
  bool forw_re_sub(const char* pattern, const char* templ, char* result, int result_size,
                   int& match_length, int& result_length, unsigned char* raw_bytes = nullptr);
};
