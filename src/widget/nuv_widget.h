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

  // --- window link (shell/nuv_edit*.cpp, shell/load_files.cpp, shell/file_info.cpp)
  // While above 0, messages reach only the message log, and the last one is kept in
  // quiet_text: files opened for a request say nothing unless their loading fails.
  static int quiet_messages;
  static char quiet_text[256];
  // The buffer's directory (cur_dir) from its file name, "~" standing for the home directory;
  // returns the base name. A name without '/' leaves the directory as it is.
  const char* set_curdir();
  void store_info();                        // this buffer's file-information record
  bool toggle_iso_utf8(int numarg, void* arg);

  NuvWidget(int x, int y, int w, int h, bool monoline, NuvWidget* twin);
  ~NuvWidget() override;
  void draw() override;                     // widget/drawing.cpp
  int handle(int event) override;           // widget/events.cpp
  void resize(int x, int y, int w, int h) override;   // widget/drawing.cpp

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
  // An insertion whose bytes are written straight into the buffer (a file read into it):
  // reserve_insertion opens room for len bytes at the cursor and returns it (null, with a
  // message, when the buffer cannot grow); commit_insertion(n) makes its first n bytes an
  // insertion with attribute 0, logged and tracked as insert_string does; cancel_insertion
  // closes it. In between nothing else may touch the buffer.
  int64_t reserved = -1;                    // length of the open reservation, -1 none
  unsigned char* reserve_insertion(int64_t len);
  bool commit_insertion(int64_t n);
  void cancel_insertion();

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
  // Only regular files are read. Every failure says why through message and returns false,
  // leaving the buffer as it was. Ciphered content is refused until the cipher exists.
  int64_t mtime = 0;
  // The rest of what identifies the file last loaded or saved, so that a change made within
  // the same second as ours still shows; size -1: not known (only mtime is then compared).
  struct FileStamp {
    int64_t mtime_nsec = 0, size = -1;
    uint64_t dev = 0, ino = 0;
  };
  FileStamp file_stamp;
  void remember_file(const struct stat* st);   // mtime and file_stamp of both views; null: none
  // The file at `path` (null: file_name) is no longer the file remembered.
  bool changed_on_disk(const char* path = nullptr) const;
  static int64_t load_limit();                 // largest text a load takes, under free memory
  static char* dir_umask;                   // option: "dir(octal):dir(octal)...", null none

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
  bool log_saved_file(int offset, OldFile& old);   // true: the record is in the log

  // ======================================================================================
  // --- kill stack (widget/kill_stack.cpp)
  // ======================================================================================
  // One stack for the whole process, in an anonymous file read backwards through back links.
  // A push goes on the top and cuts the file there: dropped records are gone for good. Every
  // failure says why through message; a failed push leaves the top as it was.
  static FILE* kstack_fp;
  static int64_t cur_killed_blk;            // offset just past the top record, 0 empty
  static uint64_t kill_serial;              // changes with every push and every drop
  static bool also_clipboard;
  bool kill_to_clipboard = false;
  uint64_t own_kill = 0;                    // kill_serial just after this view's last push

  // The yank-previous cycle. Its text is in the buffer but not logged until it ends; a step
  // replaces it only while it is intact: the cursor where the cycle left it, the same bytes,
  // and no edit by either view since (edit counts).
  int64_t yank_blk = 0;                     // start of the record shown last
  int yank_len = 0;                         // length it inserted, 0: no cycle
  int64_t yank_end = 0;                     // offset of the cursor after it
  uint64_t yank_hash = 0;                   // of the bytes it inserted
  uint64_t yank_serial = 0;                 // kill_serial when it was shown
  int yank_edits = 0;                       // edit_count of this view after it
  int yank_twin_edits = -1;                 // and of the twin (-1 none)

  static bool open_kill_stack();            // once per process, at the first construction
  bool write_killed_block(const unsigned char* text, int len, const unsigned char* attrs);
  bool up_kill_stack(int n);
  int yank(int n);
  bool yank_previous_();
  // Ends the cycles of both views: the text left is logged as one command (Command and Insert
  // records) and the buffer marked modified. The dispatcher calls it before every command but
  // yank-previous, the paste handler before it inserts.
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
  // --- movement & brackets (widget/movement.cpp, widget/brackets.cpp)
  // ======================================================================================
  // Every move keeps attr_point in step with point and cur_line equal to the line-table index
  // of the cursor; a move that cannot be made returns false and leaves the cursor alone.
  bool forward_char(int n);
  bool backward_char(int n);
  bool forward_word(int n);
  bool end_word(int n);
  bool backward_word(int n);
  bool goto_location(unsigned char* p);
  bool swap_point_mark();
  void end_of_buffer();
  void beginning_of_line();                 // of the screen line
  void end_of_line();
  unsigned char* beginning_of_line(unsigned char* p);   // of the hard line: soft breaks passed
  unsigned char* end_of_line(unsigned char* p);
  bool next_line(int n);                    // n screen lines, to the goal column cur_col
  bool previous_line(int n);                // (prev_line is the previous cursor line field)
  bool next_page(int n);
  bool prev_page(int n);
  bool _next_underlined_word(unsigned char mask);   // bit k of mask selects underline class k
  bool _prev_underlined_word(unsigned char mask);
  int char_disp(const unsigned char& c, unsigned char* out);   // out holds 4 bytes
  int char_width(const unsigned char& c, unsigned char* out);
  // Pixel advance of the character at p (its attribute at a) starting at column x, and its
  // length in bytes: a tab runs to the next stop, a raw UTF-8 sequence is one character.
  int char_advance(const unsigned char* p, const unsigned char* a, int x, int& len);
  int to_curcol(int x, const unsigned char* line, const unsigned char* attrs, bool stop);
  int get_column(const unsigned char* from, const unsigned char* to);
  int block_level(unsigned char** outer = nullptr);
  bool find_close(int open, int close, bool c_syntax);
  bool find_open(int open, int close, bool c_syntax);
  int find_open_(int open, int close, unsigned char* from, bool c_syntax);

  // Mode values read by movement and soft wrap, asked of eff_mode (possibly null) through hooks
  // that the modes install. Without a hook, or for a null answer, a buffer has Fundamental's
  // values: these word delimiters and no line-comment pattern.
  static const char kFundamentalWordDelimiters[];
  static const char* (*mode_word_delimiters)(NuvMode* mode);
  static int (*mode_line_comment)(NuvMode* mode, const unsigned char* p);   // match length
  const char* word_delimiters();            // the terminating zero counts as a delimiter
  int line_comment_at(const unsigned char* p);

  // ======================================================================================
  // --- soft wrap (widget/soft_wrap.cpp)
  // ======================================================================================
  // A soft break is a newline with attribute kSoftBreak standing for a blank: the line table,
  // vertical moves and drawing see a line end; files, kills, copies and the undo log a blank.
  // Folding rewrites those bytes in place: no undo record, no modification, but both views'
  // line tables (one shared table) go stale and both cursor lines are kept right.
  static constexpr unsigned char kSoftBreak = 2;
  static bool lift_always_visible;          // drawing options that narrow the text width
  static int lift_width;
  struct FoldWatch;                         // positions fold_page keeps right while it folds
  FoldWatch* fold_watch = nullptr;

  bool is_soft_break(const unsigned char* p) const {
    return *p == '\n' && attr_start[p - buf_start] == kSoftBreak;
  }
  int wrap_width();
  int fold_page();                          // the cursor's x in pixels
  int fold_line(int width);                 // screen lines of the hard line at the cursor
  int unfold_buffer();                      // soft breaks removed
  bool toggle_wrap();

  // ======================================================================================
  // --- drawing (widget/drawing.cpp)
  // ======================================================================================
  // A pane is painted from a layout computed first as data: the rows shown with their line
  // numbers, each row's pieces with pixel positions, fonts and colours, the cursor cell, the
  // selection and highlight shapes and the lift. Computing it needs no display (without one
  // every character is 8 px wide), so what a pane shows can be checked without pixels.
  // Colour values are 0xRRGGBB00, the toolkit's RGB colours; an underline colour keeps
  // (width << 4) | line style in its low byte.
  struct FontSlot {
    unsigned char font = 4;                 // toolkit font number
    signed char size_offset = 0;            // added to the base font size
    unsigned char flags = 0;                // kSlantedFont
  };
  static const int kNumFontSlots = 21;
  static const int kGreekFontSlot = 12;
  static const unsigned char kSlantedFont = 2;

  // How one pane looks: a new pane copies the process-wide defaults, the mode changes its copy.
  struct PaneLook {
    FontSlot fonts[kNumFontSlots];
    uint32_t colours[32];                   // colour slots, reached through style_map
    uint32_t underline_colour[8];           // per underline class; 0: the class is not drawn
    unsigned char underline_style[8];       // (width << 4) | toolkit line style
    uint32_t background, fold_mark, dummy_mark;
    uint32_t selection, selection_border, highlight, highlight_border;
    PaneLook();
  };
  PaneLook look;

  // One piece of a drawn row, in window coordinates.
  struct DrawItem {
    enum Kind : unsigned char { kText, kTab, kEmoji, kLongLineMark, kSoftBreakMark, kFillerMark };
    unsigned char kind;
    unsigned char attr;                     // the attribute byte of what it shows
    unsigned char font_slot;
    uint32_t colour;
    int x, w;
    int from, len;                          // the bytes of the line it shows
    int text, text_len;                     // its UTF-8 text in PaneLayout::text
  };
  struct DrawRow {
    int line;                               // line-table index
    int y;                                  // top of the row
    int number;                             // line number shown, 0 for none
    uint32_t number_colour;
    unsigned char number_font;
    int first_item, n_items;
  };
  // What the last layout computed. Its arrays grow by hand and go with the pane.
  struct PaneLayout {
    DrawRow* rows = nullptr;
    int n_rows = 0, rows_cap = 0;
    DrawItem* items = nullptr;
    int n_items = 0, items_cap = 0;
    char* text = nullptr;
    int text_len = 0, text_cap = 0;
    int gutter_x = -1;                      // x of the line-number rule, -1 none
    int sel[16], n_sel = 0;                 // selection polygon: x, y pairs
    int hl[16], n_hl = 0;                   // search-highlight polygon
    bool cursor_shown = false;
    int cursor_x = 0, cursor_y = 0, cursor_w = 0;
    bool lift_shown = false;
    int lift_x = 0, lift_y = 0, lift_w = 0, lift_h = 0;   // the thumb
    int long_line_rows = 0;                 // rows ending in the long-line mark
    ~PaneLayout();
    void clear();
  };
  PaneLayout layout;

  int ascent = 12, descent = 4;             // of the plain font
  int line_spacing = 0;                     // the mode's line_spacing_offset
  int text_left = 4;                        // text left edge from the widget's x (number gutter)
  int sub_line_offset = 0;
  int cursor_px = 0;                        // the cursor's column in pixels from its line start
  int prev_top_line = 0;
  int prev_visible = 0;
  bool follow_cursor = true;                // drawing scrolls to the cursor and draws it
  bool show_overview = false;               // overview strip, after a wheel scroll or lift drag
  bool full_redraw = true;                  // clear: only the lift needs drawing
  bool overwrite_mode = false;
  int lift_reveal = 0;                      // 0-150: how far the hidden lift has come in
  int lift_pointer = 0;                     // 0 elsewhere, 1 over the lift, 2 dragging it
  int drawn_lift_pointer = 0;
  int cur_style = -1;                       // style at the cursor last shown
  // A screen line whose hard line number is known: numbers are counted from it, never from
  // the buffer start on every draw (soft breaks do not count).
  int number_line = 0, number_value = 1;
  int64_t number_offset = 0;

  static bool scroll_full_screen;
  static uint32_t default_background_colour, default_foreground_colour;
  static uint32_t mono_background_colour, mono_foreground_colour;
  static uint32_t long_line_colour, default_fold_mark_colour, default_dummy_mark_colour;
  static uint32_t default_selection_colour, default_selection_border_colour;
  static uint32_t mono_selection_colour, mono_selection_border_colour;
  static uint32_t default_highlight_colour, default_highlight_border_colour;
  static uint32_t misspell_colour, mult_spell_colour, accented_colour, alt_lang_colour;
  static uint32_t lift_background, lift_colour, active_lift_colour, lift_motion_colour;
  static const uint32_t linenum_colour[8];
  static int mono_font, mono_bold_font;
  // the text routines of the font selected last (Greek or standard)
  static void (*draw_string)(const char* utf8, int len, int x, int y);
  static int (*string_width)(const char* utf8, int len);

  void multi_draw();
  void mono_draw();
  void layout_pane();                       // view state and layout of a multi-line pane
  void layout_mono();
  int layout_line(int line, int x, int right);   // appends the row's items; the next x
  void display_line(int x, int y, int line);
  void display_cursor(int x, int y);
  void display_pixel(int x, int y, int line);
  void underline(float x, float y, float w, unsigned char& attr);
  int get_selection_pix(const unsigned char* from, const unsigned char* to, int* points);
  void show_submode(int attr);
  void highlight_string(unsigned char* s);
  unsigned char* coords2pos(int x, int y);
  void get_line_col(int& cols, int& rows);
  void set_fl_font(int slot);
  int number_width();                       // "1234" in the style-0 font
  int hard_line_number(int line);
  void font_metrics();                      // ascent, descent and line height from the fonts
  void lift_geometry(double& top, double& length);   // the thumb, from the widget's top + 4
  void layout_lift();

  // ======================================================================================
  // --- events (widget/events.cpp)
  // ======================================================================================
  // Key presses become key codes (widget/key_translation.h) handed to key_handler; presses,
  // drags, releases, the wheel, pastes and drops move the cursor, select, scroll and insert.
  int mod_state = 0;                        // Shift, Ctrl, Meta of the last event
  int last_event = 0;
  bool swallow_release = false;             // the press only gave focus
  bool focused = false;
  bool drop_pending = false;                // the next paste carries dropped file names
  bool clipboard_request = false;           // a user command waits for the clipboard text
  int press_x = 0, press_y = 0;             // a right press, for panning
  static bool multiple_click, word_select, line_select;
  static bool select_do_copy;
  static int click_interval;                // ms
  static int shape_timeout;                 // ms
  static int wheel_normal, wheel_accel;     // lines per wheel step, without and with Ctrl
  static int pop_symbol, pop_emoji;         // key symbol | 0x40000 Ctrl | 0x20000 Shift; 0 off
  static char* clipboard_buffer;
  static int clipboard_buffer_len;
  // Where key codes go: the key dispatcher (key_to_command). A test host may watch the codes
  // here, or hand them to the interim self-insert to try a pane without keymaps.
  static void (*key_handler)(NuvWidget* w, int code);
  bool interim_self_insert(int code);
  bool interim_scroll(int n);               // n > 0: the text moves up n lines
  bool interim_open_dropped(const char* name);

  void key_pressed(int key, int c);
  void button_pressed(int button, int x, int y);
  void button_released(int button, int x, int y);
  void mouse_drag(int button, int x, int y);
  void double_click(int button, int x, int y);
  void triple_click(int button, int x, int y);
  void paste(const char* text, int len);
  void copy_to_clipboard(unsigned char* from, int len);
  bool select_word(unsigned char* pos);
  void select_line(unsigned char* pos);
  static void shape_handler(void* widget);

  // ======================================================================================
  // --- commands & dispatch (commands/command_table.cpp, commands/keymap.cpp,
  //     commands/builtin_keymaps.cpp, commands/dispatch.cpp, commands/typing.cpp,
  //     commands/checkpoint.cpp)
  // ======================================================================================
  // A command is a member operation (numarg, arg). Without a bound text, numarg is the numeric
  // argument and arg the key code as a pointer (below 369); with one, numarg is the key code
  // and arg the zero-terminated text.
  typedef bool (NuvWidget::*Command)(int numarg, void* arg);
  struct KeyCommand {
    const char* name;
    Command op;                             // null only in rows kept for the manual
    const char* help;                       // HTML; null for a command not built yet
  };
  // One keymap slot. arg is null, the binding's text or, for prefix, the sub-keymap; the slot
  // owns it. A keymap is kNumKeys slots indexed by key code.
  struct NuvMap {
    Command op;
    void* arg;
  };
  struct CommandStep {
    Command op;
    int numarg;
    void* arg;
  };
  // A recorded step owns a copy of its text, so that a keymap freed with its mode or a prompt's
  // reused answer never leaves it dangling. Set it only through set.
  struct OwnedStep : CommandStep {
    OwnedStep() : CommandStep{nullptr, 0, nullptr} {}
    OwnedStep(const OwnedStep&) = delete;
    OwnedStep& operator=(const OwnedStep&) = delete;
    ~OwnedStep() { clear(); }
    bool set(Command op, int numarg, const void* arg);   // false (cleared) when out of memory
    void clear();
  };
  static bool is_text_arg(const void* arg) { return (uintptr_t)arg >= 369; }
  static void* key_arg(int key) { return (void*)(intptr_t)key; }

  static constexpr int kNumKeys = 368;
  static constexpr int kCommandCount = 168;
  static constexpr int kHashSize = 512;
  static constexpr int kMaxNumarg = 1000000;    // numeric arguments saturate here
  static constexpr int kMacroSize = 256;

  // The command table (closed by a row with a null name) and its name hash. A command whose
  // part of the editor is not built yet runs not_available, which says so and fails.
  static const KeyCommand all_cmd[kCommandCount + 1];
  static const KeyCommand* hashtable[kHashSize];
  template <int Row> bool not_available(int numarg, void* arg);
  static int stub_row(Command op);          // the row a not_available operation stands for, or -1
  static int hash(const char* name, int n);
  // The hash slot of the command named exactly by the n bytes at name: null when there is none
  // and lookup_only, else the empty slot where it would go.
  static const KeyCommand** intern(const char* name, int n, bool lookup_only);
  static const KeyCommand* find_command(const char* name);
  static const KeyCommand* command_of(Command op);   // the first row with that operation

  // Key names for status texts and listings, and their HTML forms for the manual.
  static const char* key_name[kNumKeys];
  static const char* key_name_html[kNumKeys];
  static NuvMap* default_trans_table;
  static NuvMap* diff_trans_table;
  static NuvMap* mono_trans_table;
  // The keymap of a mode, asked through a hook that the modes install; without one (or for a
  // null answer) a pane uses the default keymap and a one-line entry the one-line keymap.
  static NuvMap* (*mode_keymap)(NuvMode* mode);

  static void init_command_table();         // the hash and the three built-in keymaps; once
  // Binding texts: a binding naming an unknown command or holding a bad key name is reported on
  // standard error and skipped; the rest of the text still applies.
  static NuvMap* make_keymap(const char* text, bool full);
  static NuvMap* override_keymap(const char* text, NuvMap* keymap);
  static NuvMap* find_keymap_entry(NuvMap* keymap, const char* keyspec);   // null: bad keys
  static int next_key(const char*& cursor);  // -1 (reported) for a bad key name
  static NuvMap* duplicate_keymap(const NuvMap* keymap);
  static void delete_keymap(NuvMap* keymap);
  // Writes the listing into out (size bytes, whole lines only); returns the end of the text.
  static char* keymap_to_string(const NuvMap* keymap, char* out, size_t size);
  // The key sequences bound to op (with exactly that text when arg is given), comma-separated,
  // in a static buffer; null when none.
  static const char* function_to_key(const NuvMap* keymap, Command op, const char* arg);

  // Dispatch state of this widget.
  enum Submode { kSubmodeNormal = 0, kSubmodeOctal = 25, kSubmodeNumarg = 26, kSubmodePrefix = 27 };
  int submode = kSubmodeNormal;
  int numarg = 1;
  bool numarg_typed = false;
  int octal_code = 0;
  int octal_digits = -1;
  NuvMap* current_keymap = nullptr;
  char prefix_text[32] = "";
  OwnedStep last_step;
  Command previous_command = nullptr;
  bool recording_macro = false;
  bool ignore_next_key = false;
  bool keep_selection = false;              // the shown selection survives the next command
  int highlight_age = -1;                   // >0 kept one more command, 0 cleared after it, -1 none
  bool search_case_sensitive = true;
  unsigned char kill_append = 0;            // set by the kill-line commands, cleared by any other
  // edit_count when the last checkpoint was written; edit_count itself is never reset here,
  // since the yank cycle compares it.
  int checkpoint_edits = 0;
  static bool command_started;
  static bool do_save_state;
  static int checkpoint_interval;           // option: edits between checkpoint files, 0 off
  static bool highlight_all_found;
  static OwnedStep macro_buffer[kMacroSize];
  static int macro_length;

  NuvMap* keymap();                         // of this widget's mode
  void key_to_command(int key);             // the dispatcher: one key code 0-367
  bool prefix(int numarg, void* arg);
  bool multiplier(int numarg, void* arg);
  void insert_octal_code(int key);
  bool invalid_command(int numarg, void* arg);
  // Appends last_step to the macro being learned; a failure ends the learning and empties it.
  bool record_macro_step();
  void end_macro_learning(const char* why);
  static void clear_macro();
  // The editing preamble: can_edit_here refuses a read-only buffer and a comparison filler
  // line; open_command_block starts the command's undo block and, with selection, deletes a
  // shown selection.
  bool can_edit_here();
  void open_command_block(bool selection);
  bool editing_preamble(bool selection);
  // Writes "%s#" beside the file through a temporary file; true only when it was written.
  bool auto_save_file();

  bool self_insert(int numarg, void* arg);
  bool insert_chars(int numarg, void* arg);
  bool insert_octal(int numarg, void* arg);
  bool insert_repeated(unsigned char c, int n);   // n copies with one primitive call

  // ======================================================================================
  // --- search (commands/string_search.cpp, commands/regex_search.cpp, commands/regex.h)
  // ======================================================================================
  // Plain searches compare bytes exactly, or folded through _iso2ascii when
  // search_case_sensitive is clear; a pattern of more than 256 bytes never matches. Regular
  // expressions match within one line. Searches only read the buffer, and a search that finds
  // nothing leaves the cursor where it was.
  static const unsigned char _iso2ascii[256];
  static const unsigned char kAnyNonAscii = 0xF8;   // alone, a pattern for any code >= 128
  static char search_pattern[256];          // the last plain pattern, cut to 255 bytes
  static char regexp_pattern[256];          // the last regular expression, cut likewise
  // Where the last forward regular-expression match ended, as the length of text after it
  // (-1 none): an empty match there is passed over, so repeated searches move on.
  int64_t re_resume_tail = -1;

  // End of the first occurrence lying in [from, end) (from itself for an empty pattern).
  unsigned char* forward_search(const char* pattern, unsigned char* from, unsigned char* end);
  bool forward_search(const char* pattern, bool remember);   // from point; true: point moved
  // Start of the last occurrence beginning at or after limit whose last byte is at or before
  // from, one beginning at from excepted.
  unsigned char* backward_search(const char* pattern, unsigned char* from, unsigned char* limit);
  bool backward_search(const char* pattern);
  bool search_forward_emoji(int numarg, void* arg);
  bool search_backward_emoji(int numarg, void* arg);
  int getpos(const char* text);             // offset of the first occurrence's end, or -1
  // Null on success (the cursor at the match's end, or start backwards), else the error text.
  const char* forward_re_search(const char* pattern, unsigned char*& match_start);
  const char* backward_re_search(const char* pattern, unsigned char*& match_end);
  // The next match from the cursor with the template expanded into result (result_size
  // bytes); false when there is none or it does not fit ("re too long." is said).
  bool forw_re_sub(const char* pattern, const char* templ, char* result, int result_size,
                   int& match_length, int& result_length);

  // ======================================================================================
  // --- movement & mark commands (commands/movement_commands.cpp, commands/mark_commands.cpp)
  // ======================================================================================
  // They only move the cursor, scroll or set marks: no undo record, no editing preamble, so
  // they work in read-only buffers too. A move that cannot be made leaves the cursor where it
  // was, says why and fails. Several overload the primitive of the same name.
  // Mode values read here, through hooks that the modes install (without one, Fundamental's).
  static int (*mode_jump_type)(NuvMode* mode);        // underline classes jumped to, 127 all
  static bool (*mode_quote_regions)(NuvMode* mode);   // bracket matching skips strings
  int jump_mask();                          // of next/prev-underlined-word
  bool c_syntax();                          // of the bracket commands
  void refresh_goal_column();               // cur_col from the cursor when col_stale
  // A selection argument: a selection starts at the cursor unless one is shown; after the
  // move it reaches the cursor (a failed move drops the one just started).
  bool start_selection();
  bool extend_selection(bool moved, const char* failure, bool started);

  bool forward_char(int numarg, void* arg);
  bool backward_char(int numarg, void* arg);
  bool forward_word(int numarg, void* arg);
  bool end_word(int numarg, void* arg);
  bool backward_word(int numarg, void* arg);
  bool end_of_line(int numarg, void* arg);
  bool beginning_of_line(int numarg, void* arg);
  bool end_of_folded_line(int numarg, void* arg);
  bool beginning_of_folded_line(int numarg, void* arg);
  bool next_empty_line(int numarg, void* arg);
  bool prev_empty_line(int numarg, void* arg);
  bool next_line(int numarg, void* arg);
  bool previous_line(int numarg, void* arg);   // prev-line
  bool goto_line(int numarg, void* arg);
  bool next_page(int numarg, void* arg);
  bool prev_page(int numarg, void* arg);
  bool end_of_buffer(int numarg, void* arg);
  bool beginning_of_buffer(int numarg, void* arg);
  bool scroll_up(int numarg, void* arg);
  bool scroll_down(int numarg, void* arg);
  bool set_the_mark(int numarg, void* arg);
  bool swap_point_mark(int numarg, void* arg);
  bool set_a_mark(int numarg, void* arg);
  bool go_next_mark(int numarg, void* arg);
  bool find_closing_parenthesis(int numarg, void* arg);
  bool find_opening_parenthesis(int numarg, void* arg);
  bool find_closing_brace(int numarg, void* arg);
  bool find_opening_brace(int numarg, void* arg);
  bool find_closing_bracket(int numarg, void* arg);
  bool find_opening_bracket(int numarg, void* arg);
  bool next_underlined_word(int numarg, void* arg);
  bool prev_underlined_word(int numarg, void* arg);

  // ======================================================================================
  // --- editing commands (commands/typing.cpp, commands/editing_commands.cpp,
  //     commands/case_commands.cpp, commands/kill_commands.cpp)
  // ======================================================================================
  // They change the text only through the primitives and open their undo block through the
  // editing preamble (commands & dispatch). A count repeats the text, never the primitive call.
  bool word_replace = false;                // typing overwrites the word under the cursor
  void (*key_stroke_cb)(NuvWidget* entry, int key) = nullptr;   // one-line fields' owner
  // The spelling corrector, once installed: (after_separator, no_replace). When it replaces a
  // word as it is typed it sets typo_replaced and keeps the word as typed; the next typed key
  // that does not end the word puts it back.
  static bool (*correct_typo_hook)(NuvWidget* w, int after_separator, bool no_replace);
  static bool strict_accent_check;          // option
  static const int kTypoWordSize = 260;
  unsigned char typo_replaced = 0;
  unsigned char typo_word[kTypoWordSize] = {};
  int typo_word_len = 0;
  bool typed_key = false;                   // the last self-insert came from a key, not a text
  void leave_word_replace();
  void correct_typo(int after_separator, bool no_replace);
  void restore_typed_word();

  bool insert_numarg(int numarg, void* arg);
  bool insert_line_number(int numarg, void* arg);
  bool delete_char_cmd(int numarg, void* arg);
  bool rubout_char(int numarg, void* arg);
  bool delete_word(int numarg, void* arg);
  bool rubout_word(int numarg, void* arg);
  bool remove_word(int numarg, void* arg);
  bool capitalise_word(int numarg, void* arg);
  bool lower_case_word(int numarg, void* arg);
  bool upper_case_word(int numarg, void* arg);
  bool change_case_word(bool upper);
  bool new_line(int numarg, void* arg);
  bool open_line(int numarg, void* arg);
  bool twiddle_chars(int numarg, void* arg);
  bool self_replace(int numarg, void* arg);
  bool tabulation(int numarg, void* arg);
  bool clear_buffer(int numarg, void* arg);
  bool wipe_point_mark(int numarg, void* arg);
  bool emacs_kill_lines(int numarg, void* arg);
  bool kill_lines(int numarg, void* arg);
  bool delete_lines(int numarg, void* arg);
  bool delete_beg_line(int numarg, void* arg);
  bool yank_cmd(int numarg, void* arg);
  bool yank_previous(int numarg, void* arg);
  bool copy_cmd(int numarg, void* arg);
  bool paste_cmd(int numarg, void* arg);
  bool copy_buffer(int numarg, void* arg);
  bool center_curline(int numarg, void* arg);
  bool copy_top_kstack(int numarg, void* arg);
  bool copy_line(int numarg, void* arg);
  bool copy_point_mark(int numarg, void* arg);
  bool pop_kill_stack(int numarg, void* arg);
  bool debug(int numarg, void* arg);
  bool key_stroke(int numarg, void* arg);

  // ======================================================================================
  // --- file commands (commands/file_commands.cpp)
  // ======================================================================================
  // They choose their file through the window's prompt (the platform chooser with
  // use_native_fsel), log Command and Filename records (save_file logs the Saved File one)
  // and say why they fail: a failure leaves the buffer, its name and its modified state as
  // they were, and the umask as it was.
  static bool use_native_fsel;              // options
  static bool multiple_edit;
  static bool auto_update;
  static bool checking_repos;               // a repository check runs: saves go to "%s-bkp"
  static NuvWidget* head;                   // the widgets saved to "-bkp" meanwhile
  NuvWidget* next_bkp = nullptr;            // link of that list
  bool on_bkp_list = false;
  // Installed by the parts that provide them; without one a load keeps Fundamental (no mode
  // search, no charset or quote rule), starts no check-in, and read-file needs an empty pane.
  static bool (*set_mode_hook)(NuvWidget* w, FILE* fp, const char* name);   // true: it loaded
  static bool (*mode_utf8_charset)(NuvMode* mode);
  static bool (*mode_ascii_quote)(NuvMode* mode);
  static void (*auto_check_in_hook)(NuvWidget* w);
  static NuvWidget* (*new_tab_hook)(NuvWidget* w);   // the new tab's pane, current in w's window
  static void (*remove_tab_hook)(NuvWidget* pane);

  bool load_file_cmd(int numarg, void* arg);
  bool load_same_file(int numarg, void* arg);
  bool open_file(int numarg, void* arg);
  bool read_file(int numarg, void* arg);
  bool insert_file(int numarg, void* arg);
  bool write_file(int numarg, void* arg);
  bool save_same_file(int numarg, void* arg);
  bool unmodify_buffer(int numarg, void* arg);
  bool octal_display(int numarg, void* arg);
  // load-file for a chosen path; with_text: the path came as the command's argument.
  bool load_path(int numarg, const char* path, bool with_text);
  // The path a command works on (a static buffer), or null when the choice was cancelled.
  const char* choose_path(void* arg, const char* prompt, const char* title);
  void replace_ascii_quotes();

  // ======================================================================================
  // --- interactive search (commands/interactive_search.cpp, commands/query_replace.cpp)
  // ======================================================================================
  // The search commands prompt in the window's prompt line (or take their text as argument).
  // Query-replace then holds the pane in kSubmodeQueryReplace, where the dispatcher hands
  // every key to query_replace_key. The occurrence it offers is remembered by offset, the
  // edit counts of both views and a hash of its bytes: a click or an edit in either pane
  // meanwhile makes it stale, and a stale occurrence is searched again, never replaced.
  static const int kSubmodeQueryReplace = 24;
  static bool case_sensitive;               // option: searches compare case
  static char find_pattern[256];            // query-replace's search text, cut to 255 bytes
  static char repl_pattern[256];            // its replacement
  static char repl_string[256];             // the replacement expanded for the current match
  static char repsep;                       // separator of the "/from/to/" form, 0 none
  int qr_state = 0;                         // 0 idle, 1 an occurrence offered, 2 none left
  int qr_count = 0;                         // replacements made
  bool qr_regexp = false;
  bool qr_combined = false;
  struct QrOccurrence {
    int64_t start = -1;                     // offsets from buf_start; -1 none
    int64_t end = -1;
    int64_t length = -1;                    // of the buffer
    uint64_t hash = 0;                      // of the occurrence's bytes
    int edits = 0, twin_edits = -1;
    const NuvWidget* twin = nullptr;
  } qr_occ;

  bool forward_search_cmd(int numarg, void* arg);
  bool default_forward_search_cmd(int numarg, void* arg);
  bool backward_search_cmd(int numarg, void* arg);
  bool forward_regexp_search(int numarg, void* arg);
  bool backward_regexp_search(int numarg, void* arg);
  bool query_replace(int numarg, void* arg);
  bool replace_char(int numarg, void* arg);
  bool replace_string(int numarg, void* arg);
  // From the cursor: move it past (forward) or onto (backward) the text and highlight it.
  bool do_forward_search(const char* text);
  bool do_backward_search(const char* text);
  void query_replace_key(int key);          // one answer key of kSubmodeQueryReplace
  // Query-replace's steps, for the answer keys and the tests.
  bool qr_find_next(bool remember);         // offers the next occurrence from the cursor
  bool qr_replace_current();                // false: nothing replaced (stale or failed)
  void qr_finish();
  bool qr_undo_last();
  bool replace_typed_key(int key);          // replace-char's fallback: the key's own character
};
