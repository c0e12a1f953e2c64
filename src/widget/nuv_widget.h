#pragma once
#include <cstdint>
#include <cstdio>
#include <FL/Fl_Widget.H>

class NuvMode;
class NuvEdit;

// One row of the symbol or emoji table: a UTF-8 sequence and the internal byte that stands for it.
// A row whose text is null is empty.
struct UTF8Code {
  const char* text;
  int len;
  unsigned char code;
};

// The editing widget. Its members are defined by concern in the widget/*.cpp files.
class NuvWidget : public Fl_Widget {
public:
  // --- process-wide values read at start-up (shell/environment.cpp)
  static char* home_dir;          // HOME
  static char* user_name;         // USER
  static char user_lang[3];       // two letters
  static char user_charset[64];
  static bool user_admin;         // effective user id is 0
  static const char* os_type;
  static char kbd_layout[128];
  static bool us_keyboard;
  static int default_font_size;

  // --- status line (widget/message.cpp)
  void message(const char* fmt, ...) __attribute__((format(printf, 2, 3)));

  NuvWidget(int x, int y, int w, int h, bool monoline, NuvWidget* twin);
  ~NuvWidget() override;
  void draw() override {}

  // ======================================================================================
  // --- buffer & line table (widget/buffer.cpp, widget/line_table.cpp)
  // ======================================================================================
  // The text lives in [buf_start, buf_end) of one array without a gap; the byte before
  // buf_start and the byte at buf_end are newline sentinels. attr_* is a parallel array with
  // one attribute byte per text byte (0 at both sentinels). point and attr_point move together.
  static const int kNumSlots = 10;          // tracked positions shifted by every edit
  static const int kMarkSlot = 0;           // 1..7 the mark ring
  static const int kWorkPosSlot = 8;
  static const int kSavedMarkSlot = 9;
  static const int kInitialBufferSize = 4096;
  static const int kMaxTabEquiv = 32;
  static const int64_t kMaxBufferSize = 0x7ffffff0;   // sizes and offsets are 32-bit

  unsigned char* buf_start = nullptr;
  unsigned char* buf_end = nullptr;
  unsigned char* point = nullptr;
  unsigned char* attr_start = nullptr;
  unsigned char* attr_end = nullptr;
  unsigned char* attr_point = nullptr;
  int capacity = 0;                         // allocated size of each array minus one
  unsigned char* pos_slot[kNumSlots] = {};
  unsigned char*& mark() { return pos_slot[kMarkSlot]; }
  unsigned char*& work_pos() { return pos_slot[kWorkPosSlot]; }
  unsigned char*& saved_mark() { return pos_slot[kSavedMarkSlot]; }
  int cur_mark = 1, last_mark = 1, n_marks = 0;

  // Line table: (capacity + 1) / 8 entries; entry i is the first byte of line i, entry
  // n_lines is buf_end + 1. Shared with the twin, like the text.
  unsigned char** line_start = nullptr;
  int n_lines = 1;
  uint64_t* line_hash = nullptr;            // valid only after make_lines(true)
  uint64_t* line_hash_nb = nullptr;         // same, blanks and tabs skipped
  // The primitives keep a current table current (entries shifted, newline entries added or
  // dropped); only what cannot be applied in place, and direct writes by others, make it stale.
  unsigned char lines_stale = 1;
  unsigned char col_stale = 0;
  bool hashes_stale = true;                 // the hash arrays do not match the text

  int cur_line = 0;        // line-table index of point, -1 unknown
  int cur_col = 0;         // goal column in pixels
  int prev_line = 0;
  int top_line = 0;
  int n_visible = 1;
  int tab_equiv = 8;
  int tab_width_px = 64;

  // view geometry kept for the drawing (fixed 8 px per blank while no display is open)
  int text_font = 4;                        // the plain font (fixed pitch)
  int font_size = 14;
  int line_height = 16;
  int n_cols = 80;
  int h_scroll = 0;
  unsigned char style_map[32][2] = {};      // {font slot, colour slot} per style code

  // selection and search highlight
  unsigned char* sel_start = nullptr;
  unsigned char* sel_end = nullptr;
  unsigned char sel_shown = 0;
  unsigned char* hl_start = nullptr;
  unsigned char* hl_end = nullptr;
  static NuvWidget* selection_owner;

  // views and flags
  bool is_twin = false;
  NuvWidget* twin = nullptr;
  unsigned char n_views = 1;
  bool monoline = false;
  bool password = false;
  bool with_line_number = false;
  bool soft_wrap = false;
  bool spelling = false;
  bool modified = false;
  bool read_only = false;
  bool no_newline = false;
  bool words_changed = false;
  bool spell_changed = false;
  int edit_count = 0;
  NuvEdit* edit = nullptr;
  NuvMode* eff_mode = nullptr;
  NuvMode* mode = nullptr;
  static NuvMode* fundamental_mode;
  static NuvMode* mono_mode;
  static int default_tab_equiv;
  static int default_monoline_font_size;

  // malloc'd; both views of a buffer hold the same two strings, the last view frees them
  char* file_name = nullptr;
  int file_name_len = 0;
  char* short_name = nullptr;
  char cur_dir[256] = "~";

  // hooks, null when unused
  void (*after_paste_cb)(NuvWidget*, int inserted, int count, int ch) = nullptr;
  void (*modified_cb)(NuvWidget*, bool) = nullptr;
  void (*name_cb)(NuvWidget*, const char* short_name) = nullptr;
  void (*style_cb)(NuvWidget*, int style) = nullptr;
  void (*scroll_cb)(NuvWidget*, NuvWidget* linked, int first_line, int half) = nullptr;
  void (*hscroll_cb)(NuvWidget*, NuvWidget* linked, int scroll) = nullptr;
  NuvWidget* linked = nullptr;

  bool new_buffer(int64_t size);            // false (and a message) when it cannot be allocated
  bool make_lines(bool hashes);             // may relocate the buffer
  int set_cur_line();
  void set_buf_attr(NuvWidget* other);
  bool clear_buffer();
  void modify_buffer(bool m);
  bool value(char* out, int size);
  bool value(const unsigned char* text);
  void beginning_of_buffer();
  void clear_selection();
  void set_tab_equiv(int n);
  void warp_pointer();
  void draw_rect(float x, float y, float w, float h);
  void fill_rect(float x, float y, float w, float h);
  static uint64_t current_time();
  static uint64_t line_hash_of(const unsigned char* from, const unsigned char* to, bool skip_blanks);
  int64_t length() const { return buf_end - buf_start; }
  // The table is shared with the twin: it is current only when neither view marked it stale.
  bool table_current() const { return !lines_stale && !(twin && twin->lines_stale); }
  void mark_lines_stale();                  // both views
  int line_of(const unsigned char* pos);    // line-table index of pos (the table is current)

  // ======================================================================================
  // --- primitives (widget/primitives.cpp)
  // ======================================================================================
  // Every change of the text goes through these: they keep both views' positions, slots,
  // line table and cursor lines in step, log undo records and call the colouring engine.
  // Any other pointer into the buffer (selection, highlight, locals) is invalid after them.
  static const int kRecolourLimit = 999999;  // whole-buffer re-colouring up to this length
  bool no_recolour = false;

  bool insert_string(const unsigned char* text, int len, const unsigned char* attrs = nullptr);
  bool delete_char(int n);
  bool replace_string(const unsigned char* text, int len);
  bool replace(unsigned char* at, int old_len, const unsigned char* text, int new_len);
  int delete_selection();
  int line_bsearch(const unsigned char* pos, int first, int count);
  int num_line(const unsigned char* pos);
  int get_indent(bool braces, bool* use_tabs = nullptr, const unsigned char* pos = nullptr);
  void move_point_to(unsigned char* pos);    // cursor, attr_point and cur_line in step

  // ======================================================================================
  // --- encodings (widget/encodings.cpp)
  // ======================================================================================
  enum FileFlag {
    kFileIso = 1, kFileUtf8 = 2, kFilePlain = 4, kFileBinary = 8,
    kFileCrlf = 16, kFileGzip = 32, kFileCiphered = 64
  };
  int file_flags = 0;
  bool write_crlf = false;
  bool utf8_file = false;
  bool convert_utf8 = true;
  bool detect_encoding = true;
  bool octal = false;
  static UTF8Code utf8_symbols[32];
  static UTF8Code utf8_emojis[32];
  static int n_symbols;
  static int n_emojis;

  static int file_type(const unsigned char* buf, int64_t len);
  int64_t utf2iso(unsigned char* buf, int64_t len, bool set_flags);
  static int utf2iso(const unsigned char* src, unsigned char* dst, int len);
  static int64_t iso2utf8(const unsigned char* src, unsigned char* dst, int64_t len);

  // ======================================================================================
  // --- loading & saving files (widget/files.cpp)
  // ======================================================================================
  int64_t mtime = 0;

  bool load_file(const char* path);
  bool load_file(FILE* fp, const char* path, bool raw);
  bool insert_file(FILE* fp, const char* path, bool raw);
  bool write_file(FILE*& fp, const char* path);
  static int decode_umask(const char* path);
  static void tilde(char*& path);

  // ======================================================================================
  // --- undo log (widget/undo_log.cpp)
  // ======================================================================================
  enum UndoKind {
    kUndoInsert = 0, kUndoDelete = 1, kUndoMovecur = 2,
    kUndoCommand = 3, kUndoFilename = 4, kUndoSavedFile = 5
  };
  FILE* undo_fp = nullptr;                  // shared by both views
  int64_t redo_limit = 0;
  bool undoing = false;
  bool undo_suspended = false;
  bool no_command_blocks = false;
  unsigned char pane_bit = 0;
  uint32_t own_block_no = 0;
  uint32_t* block_no = &own_block_no;
  uint32_t buffer_id = 0;
  static char undo_dir[256];
  static uint32_t nuv_current_id;
  static char* last_filename[1024];
  static NuvWidget* _goodbye_;

  // Called by the constructor for the first view of a buffer that is not a one-line field
  // (a twin shares undo_fp and buffer_id), and by the destructor of its last view, whatever
  // undo_fp holds: the name ("Untitled-%d" when none), last_filename, the closing records,
  // the cut at redo_limit, _goodbye_ and the close.
  void open_undo_log();
  void close_undo_log();
  void undo_write_block(int kind, int offset, const unsigned char* data, int len,
                        const unsigned char* attrs);
  bool undo_block(bool& file_event);
  bool redo_block(bool& file_event);
  uint32_t get_undo_block_num(bool previous);
  void undo_history();
  unsigned char* preserve_file(const char* path, int& len);

  // ======================================================================================
  // --- kill stack (widget/kill_stack.cpp)
  // ======================================================================================
  static FILE* kstack_fp;
  static int64_t cur_killed_blk;            // offset just past the top record, 0 empty
  static bool also_clipboard;
  bool kill_to_clipboard = false;
  int64_t yank_blk = 0;                     // yank-previous cycle: record shown last
  int yank_len = 0;                         //   and the length it inserted (0: no cycle)

  static bool open_kill_stack();            // once per process, at the first construction
  bool write_killed_block(unsigned char* text, int len, unsigned char* attrs);
  bool up_kill_stack(int n);
  int yank(int n);
  bool yank_previous_();
  bool top_ks_to_clipb();
  int kill_line(int n);
  bool delete_word(int n);
  int rubout_word(int n);
  int wipe_point_mark();
  int copy_line();
  int copy_point_mark();
};
