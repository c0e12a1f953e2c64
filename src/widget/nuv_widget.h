#pragma once
#include <cstdint>
#include <cstdio>
#include <deque>
#include <sys/types.h>
#include <string>
#include <unordered_set>
#include <vector>
#include <FL/Fl_Widget.H>

#include "core/modes/command_types.h"
#include "core/search/string_search.h"
#include "core/text/buffer_view.h"
#include "widget/drawing.h"
#include "widget/events.h"
#include "widget/key_codes.h"
#include "widget/row_damage.h"

class NuvMode;
class PaneWindow;
// Commands' state, owned by the pane through a pointer and declared beside the commands.
struct CompletionState;    // core/spelling/completion.h
struct DispatchState;      // commands/dispatch_state.h
struct OwnedStep;
class QueryReplaceState;   // commands/query_replace_state.h
class SpellingState;       // commands/spelling_state.h
class Macro;               // commands/macro.h
class ComparisonLink;      // compare/comparison_link.h
class MenuNuv;
class PDFPage;
struct PdfRows;

// The editing widget: a view of a text buffer that draws itself, takes events and runs
// commands. Its members are defined by concern in the widget/*.cpp and commands/*.cpp files.
class Project;
class NuvWidget : public Fl_Widget, public BufferView {
public:
  // --- window link (defined by the shell beside its windows)
  // One more command since the status line got its message: the third one clears it.
  void age_message();
  // The buffer's directory (cur_dir) from its file name, "~" standing for the home directory;
  // returns the base name. A name without '/' leaves the directory as it is.
  const char* set_curdir();
  void store_info();                        // this buffer's file-information record
  // --- the server's end (shell/quit.cpp) and the mode's process command
  bool quit_the_editor(int numarg, void* arg);
  bool restart_the_editor(int numarg, void* arg);  // editor windows only
  bool process_buffer(int numarg, void* arg);
  // --- window commands (shell/window_commands.cpp)
  bool new_window(int numarg, void* arg);
  bool close_window(int numarg, void* arg);  // numarg: 0 the close box, 1 a tab, 2 silent
  bool unclose_window(int numarg, void* arg);
  bool toggle_zoom_window(int numarg, void* arg);
  bool adjust_window_size(int numarg, void* arg);
  bool toggle_split_window(int numarg, void* arg);
  bool toggle_pane(int numarg, void* arg);
  bool focus_other_pane(int numarg, void* arg);
  bool new_tab(int numarg, void* arg);
  bool tab_to_window(int numarg, void* arg);
  bool window_to_tab(int numarg, void* arg);
  bool select_next_tab(int numarg, void* arg);
  bool select_prev_tab(int numarg, void* arg);
  bool select_window(int numarg, void* arg);
  bool change_tab_equivalent(int numarg, void* arg);
  // Loads a file into a new tab or into this pane, messages suppressed; the cursor goes to
  // `position` and the first visible line to vshift.
  bool load_and_go(const char* path, int64_t position, int vshift, bool new_tab);
  bool toggle_iso_utf8(int numarg, void* arg);

private:
  bool zoomed = false;                      // toggle-zoom-window gave the alternate size
public:
  // --- comparison (compare/diff_commands.cpp)
  // The comparison commands act only in a comparison window, whose two panes are linked to
  // each other (comparison, compare/comparison_link.h); elsewhere they fail silently.
  ComparisonLink* comparison = nullptr;
  bool diff(NuvWidget* other);              // this pane the first text; false when cut short
  bool in_comparison() const;
  bool is_difference(int line) const;       // its first byte carries a style or a filler mark
  bool show_diff_window(int numarg, void* arg);
  bool make_diff(int numarg, void* arg);
  bool next_diff(int numarg, void* arg);
  bool prev_diff(int numarg, void* arg);
  bool apply_line_change(int numarg, void* arg);
  bool diff_undo(int numarg, void* arg);
  bool diff_redo(int numarg, void* arg);

  // With other, the new view shows other's buffer (a twin pane, a further tab).
  NuvWidget(int x, int y, int w, int h, bool monoline, NuvWidget* other);
  ~NuvWidget() override;
  void draw() override;                     // widget/drawing.cpp
  int handle(int event) override;           // widget/events.cpp
  void resize(int x, int y, int w, int h) override;   // widget/drawing.cpp

  // BufferView's hooks, answered by the window and the toolkit (widget/nuv_widget.cpp)
  void show_message(const char* text) override;
  void refresh() override { redraw(); }
  void modified_changed(bool m) override;
  void name_changed(const char* short_name) override;
  void after_paste(int inserted, int count, int ch) override;
  bool offer_clipboard(const char* utf8, int len) override;

  // The pane of the same window that shows this buffer too (the other half of a split), or
  // null. Every other view of the buffer is reached through buffer->views. Set only by the
  // code that splits and joins panes; read by it, toggle-pane and the tab bar. What the two
  // halves share lives in the buffer; the window lists both through all_panes.
  NuvWidget* twin = nullptr;
  // The window holding this pane: set when a window adopts it (editor or comparison window);
  // read by every command that needs the window's prompt, status line or panes.
  PaneWindow* edit = nullptr;

  // View geometry (fixed 8 px per blank while no display is open).
  // The plain font (fixed pitch): set by the constructor; read by the widget's measures and
  // the project list's drawing.
  int text_font = 4;
  // Set by the constructor and set_font_size (the font commands, the option editors); read
  // by the drawing, the measures, the menu and the PDF export.
  int font_size = 14;
  // Set by the constructor and font_metrics; read by the drawing, the events, the pickers, the
  // window's sizing and the split.
  int line_height = 16;
  int n_cols = 80;                          // set by the layout; read by the pickers
  // {font slot, colour slot} per style code: set by the constructor and the mode's look;
  // read by the drawing, the measures, the menu and the PDF export.
  unsigned char style_map[32][2] = {};
  // The pane whose selection the system holds: set by the event handling; read by the
  // clipboard's watch (another application took it) and the destructor.
  static NuvWidget* selection_owner;
  void set_tab_equiv(int n);
  void warp_pointer();
  void draw_rect(float x, float y, float w, float h);
  void fill_rect(float x, float y, float w, float h);

  // Hooks, null when unused.
  // Text went in (typed, pasted, yanked): set by the prompt for its entry; called by the
  // editing commands and the event handling.
  void (*after_paste_cb)(NuvWidget*, int inserted, int count, int ch) = nullptr;
  // Set by the window that adopts the pane (editor or comparison); called by the view's
  // modified hook and the file and undo commands.
  void (*modified_cb)(NuvWidget*, bool) = nullptr;
  // Set by the editor window that adopts the pane; called by the view's name hook and the
  // file commands.
  void (*name_cb)(NuvWidget*, const char* short_name) = nullptr;
  // The first line shown changed (half: the rows the cursor is kept from the edges by): set by
  // the comparison window; called by the drawing.
  void (*scroll_cb)(NuvWidget*, int first_line, int half) = nullptr;

  // The primitives and movements share names with commands below: both are wanted here.
  using BufferView::forward_search;
  using BufferView::backward_search;
  using BufferView::beginning_of_buffer;
  using BufferView::clear_buffer;
  using BufferView::delete_word;
  using BufferView::rubout_word;
  using BufferView::wipe_point_mark;
  using BufferView::copy_line;
  using BufferView::copy_point_mark;
  using BufferView::insert_file;
  using BufferView::write_file;
  using BufferView::replace_string;
  using BufferView::load_file;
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
  bool previous_line(int n);                // prev-line
  bool next_page(int n);
  bool prev_page(int n);
  bool _next_underlined_word(unsigned char mask);   // bit k of mask selects underline class k
  bool _prev_underlined_word(unsigned char mask);
  int char_disp(const unsigned char& c, unsigned char* out);   // out holds 4 bytes
  // Width of c in the font selected last, measured by the toolkit (the caches are filled so).
  int char_width(const unsigned char& c, unsigned char* out);
  // The side of an emoji image: the height of the pane's font, so that it fills the line.
  int emoji_size();
  // Pixel advance of the character at p (its attribute at a) starting at column x, and its
  // length in bytes: a tab runs to the next stop, a raw UTF-8 sequence is one character.
  // Widths come from the process's width tables (widget/glyph_widths.h).
  int char_advance(const unsigned char* p, const unsigned char* a, int x, int& len);
  // Columns count in pixels from the line start given. Both start from the nearest point this
  // view already knows on the line (`columns`), so that only what changed is measured again.
  int to_curcol(int x, const unsigned char* line, const unsigned char* attrs, bool stop);
  int get_column(const unsigned char* from, const unsigned char* to);
  unsigned char* cursor_line_start();       // of the screen line: the line table when current
  int block_level(unsigned char** outer = nullptr);
  bool find_close(int open, int close, bool c_syntax);
  bool find_open(int open, int close, bool c_syntax);
  int find_open_(int open, int close, unsigned char* from, bool c_syntax);

  // The mode's line-comment pattern, asked of eff_mode through a hook that the modes
  // install; without one there is none (word delimiters: BufferView).
  static int (*mode_line_comment)(NuvMode* mode, const unsigned char* p);   // match length
  int line_comment_at(const unsigned char* p);

  // ======================================================================================
  // --- soft wrap (widget/soft_wrap.cpp)
  // ======================================================================================
  // A soft break is a newline with attribute kSoftBreak standing for a blank: the line table,
  // vertical moves and drawing see a line end; files, kills, copies and the undo log a blank.
  // Folding rewrites those bytes in place: no undo record, no modification, but both views'
  // line tables (one shared table) go stale and both cursor lines are kept right.
  static constexpr unsigned char kSoftBreak = 2;
  struct FoldWatch;                         // positions fold_page keeps right while it folds

  bool is_soft_break(const unsigned char* p) const {
    return *p == '\n' && attr_start[p - buf_start] == kSoftBreak;
  }
  int wrap_width();
  int fold_page();                          // the cursor's x in pixels
  int fold_line(int width);                 // screen lines of the hard line at the cursor
  bool pass_folded_line(uint64_t settings, int& count);
  int unfold_buffer();                      // soft breaks removed
  bool toggle_wrap();
  size_t folded_line_count() const { return folded_lines.size(); }
  void forget_folded_lines() { folded_lines.clear(); }   // the next fold_page folds every line

private:
  FoldWatch* fold_watch = nullptr;          // while fold_page runs
  // Digests of hard lines as fold_line left them (with the width and what measures them):
  // folding such a line again changes nothing, so fold_page passes over it.
  std::unordered_set<uint64_t> folded_lines;

public:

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
  // Set by the constructor, the mode's look and the option editors; read by the drawing, the
  // menu, the window's icons and the PDF export.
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
    // What its items were laid out from, 0 unknown: `head` says where the row starts showing
    // its line, `source` adds the `cover` bytes the layout read from there.
    uint64_t head, source;
    int64_t cover;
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
    int rows_measured = 0;                  // rows laid out afresh, not copied from the last
    const unsigned char* read_end = nullptr;   // past the last byte layout_line looked at
    ~PaneLayout();
    void clear();
  };
  // Set by lay_out_for_drawing; read by the painting, and by the tests and benchmarks that
  // check what is drawn.
  PaneLayout layout;
  void forget_laid_out_rows();              // the next layout measures every row

  // widget/drawing.h (the options: draw_options): the drawing keeps it; the commands, the
  // events, the window and the prompt ask for what the next drawing does (follow_cursor ...).
  DrawState drawing;
private:
  DrawCache draw_cache;                     // only the drawing reads and writes it
  RowDamage row_damage;                     // widget/row_damage.cpp
  // The rows of the last layout by what each was laid out from: the next layout copies the
  // pieces of the lines a change did not touch instead of measuring them again
  // (widget/row_reuse.cpp).
  struct RowSource {
    uint64_t head, source;
    int64_t cover;
    int first_item, n_items;
  };
  struct LaidOutRows {
    uint64_t settings = 0;
    std::vector<RowSource> rows;            // sorted by head, then source
    std::vector<DrawItem> items;
    std::vector<char> text;
  };
  LaidOutRows rows_before;
  uint64_t layout_settings(int base, int right);   // what every row's layout depends on
  // A digest of the bytes [from, from + n) with their attributes and raw characters.
  uint64_t text_source(const unsigned char* from, size_t n, uint64_t seed);
  // Where a row starts showing its line: the first character the horizontal scroll leaves in
  // view, its x from the line start, and the style whose font the single characters there take.
  struct RowStart {
    const unsigned char* p;
    int col;
    unsigned char prev_style;
  };
  RowStart row_start(int line, int x);      // x: where the line's first byte would be
  uint64_t row_head(int line, const RowStart& s, uint64_t settings);
  uint64_t row_source(const unsigned char* from, int64_t cover, uint64_t head);
  // Appends the items of a row laid out before from the same start and the same bytes, and
  // fills the row's source and cover; false when there is none.
  bool reuse_row(DrawRow& row, const unsigned char* from);
  void keep_laid_out_rows(uint64_t settings);
  void digest_layout();                     // fills row_damage.next and next_frame
  // How far underlines, boxes and glyphs taller than the line may reach out of a row: a
  // changed row is painted that much wider, with its neighbours' reach.
  int row_bleed() const;
  // How far glyphs may reach out of their items (slants, marks, pictures): a changed item is
  // painted that much wider, with what its neighbours reach into it.
  int cell_reach() const;
  void claim_painted_area();                // painted whole: the window's pixels there are ours
  bool owns_painted_area() const;

  // The width table of each style code for the fonts and the way characters are shown now,
  // and a copy of everything those widths (and the known columns) depend on.
  struct MeasureState {
    int* table[32] = {};
    unsigned char settings[192] = {};
    int settings_len = -1;
    int emoji = 14;   // emoji_size() for the settings
  };
  MeasureState measure;
  // What a walk along a line reached: the position and its x; when it stopped at a character
  // reaching the x asked for, that character's length and width.
  struct ColumnWalk {
    const unsigned char* p;
    int x;
    int len, w;
    bool hit;
  };
  void sync_widths();                       // measure.table for the settings in force
  int cached_advance(const unsigned char* p, const unsigned char* a, int x, int& len,
                     RawCursor* walk);      // after sync_widths
  int shown_width(unsigned char c, unsigned char* out);   // char_disp's text, font selected
  int thin_space(unsigned char c);          // what guillemets add
  // From `from` (x 0) up to the first of: `to`, a newline, or the character whose right edge
  // reaches x_stop. Null attrs: every character in style 0, and no known point is used.
  ColumnWalk walk_columns(const unsigned char* from, const unsigned char* to, int x_stop,
                          const unsigned char* attrs);
public:
  static const uint32_t linenum_colour[8];
  // the text routines of the font selected last (Greek or standard)
  static void (*draw_string)(const char* utf8, int len, int x, int y);
  static int (*string_width)(const char* utf8, int len);

  void multi_draw();
  void lay_out_for_drawing();               // the layout of the coming drawing, made once
  void paint_pane();                        // everything but the lift, within the clip
  void paint_lift(bool clear_column);
  // Before its window draws: lays the pane out and, when only some rows differ from what was
  // painted last, keeps their bands for the drawing and returns true (none: nothing to paint).
  bool plan_row_damage();
  const std::vector<RowDamage::Band>& damaged_bands() const { return row_damage.bands; }
  void end_row_damage() { row_damage.planned = row_damage.laid_out = false; }
  void forget_painting() { row_damage.valid = false; }
  void draw_key_banner();                   // while the explained keys are shown
  void mono_draw();
  void layout_pane();                       // view state and layout of a multi-line pane
  void layout_mono();
  // Appends the row's items, from `start` (null: found here); the next x.
  int layout_line(int line, int x, int right, const RowStart* start = nullptr);
  void display_line(int x, int y, int line);
  void display_cursor(int x, int y);
  void display_pixel(int x, int y, int line);
  void underline(float x, float y, float w, unsigned char& attr);
  int get_selection_pix(const unsigned char* from, const unsigned char* to, int* points);
  void show_submode(int attr);
  void highlight_string(unsigned char* s);
  // Where the highlights were put, while the text has not changed since: taking them away
  // then touches only them.
  struct FoundMarks {
    std::vector<unsigned char*> at;
    size_t length = 0;
    int edits = -1;            // the edit count they hold for; -1 none kept
    unsigned char* buf_start = nullptr;
  };
  FoundMarks found_marks;
  unsigned char* coords2pos(int x, int y);
  void get_line_col(int& cols, int& rows);
  void set_fl_font(int slot);
  int number_digits() const;                // of the line-number column
  int number_width();                       // that many digits in the style-0 font
  int hard_line_number(int line);
  // The line is one of the file's own: it starts a hard line and is no comparison filler.
  bool numbered_line(int line) const;
  void font_metrics();                      // ascent, descent and line height from the fonts
  // `under`: the colour painted under the cell, or kUnderText for what the text has there.
  static const uint32_t kUnderText = 0xffffffff;
  void draw_emoji(const unsigned char* at, uint32_t under, int x, int top);
  void lift_geometry(double& top, double& length);   // the thumb, from the widget's top + 4
  void layout_lift();

  // ======================================================================================
  // --- events (widget/events.cpp)
  // ======================================================================================
  // Key presses become key codes (widget/key_translation.h) handed to key_handler; presses,
  // drags, releases, the wheel, pastes and drops move the cursor, select, scroll and insert.
  // Shift, Ctrl, Meta of the last event: set by the event handling; read by it, the key
  // translation and the pop-up menu.
  int mod_state = 0;
  // The pane has had the focus since its last FL_FOCUS: set by the event handling; read by
  // the drawing (the cursor's look) and the row damage.
  bool focused = false;
  // A user command waits for the clipboard text: set by the macro commands' clipboard read;
  // read by the event handling's paste and replace-char.
  bool clipboard_request = false;
  // The press run under way (a double or triple press): set by the event handling; the
  // tests set the last two to try a drag of words or lines.
  static bool word_select, line_select;
  // (options: event_options, widget/events.h)
  static char* clipboard_buffer;
  static int clipboard_buffer_len;
  // Where key codes go: the key dispatcher (key_to_command). A test host may watch the codes
  // here, or hand them to the interim self-insert to try a pane without keymaps.
  static void (*key_handler)(NuvWidget* w, int code);
  bool interim_self_insert(int code);
  bool interim_scroll(int n);               // n > 0: the text moves up n lines
  bool open_dropped(const char* name);

  // One key press as the toolkit gives it: key symbol, event state and typed text (UTF-8).
  void key_press(int key, int event_state, const char* text, int len);
  void key_pressed(int key, int c);
  void button_pressed(int button, int x, int y);
  void button_released(int button, int x, int y);
  void mouse_drag(int button, int x, int y);
  void double_click(int button, int x, int y);
  void triple_click(int button, int x, int y);
  void paste(const char* text, int len);
  // UTF-8 text received (pasted, or a text of the startup-file language) inserted as
  // insert-string inserts, its characters with no one-byte code kept whole.
  bool insert_received(const char* text, int len);
  void copy_to_clipboard(unsigned char* from, int len);
  bool select_word(unsigned char* pos);
  void select_line(unsigned char* pos);
  static void shape_handler(void* widget);
  // A drop was announced: the next paste carries file names.
  bool awaits_drop() const { return between_events.drop_pending; }

private:
  EventState between_events;
  static bool multiple_click;               // a double or triple press: no drag
public:

  // ======================================================================================
  // --- commands & dispatch (commands/command_table.cpp, commands/keymap.cpp,
  //     commands/builtin_keymaps.cpp, commands/dispatch.cpp, commands/typing.cpp,
  //     commands/checkpoint.cpp)
  // ======================================================================================
  // The command types: core/modes/command_types.h; the dispatcher's state and the recorded
  // steps: commands/dispatch_state.h.
  using Command = ::Command;
  using KeyCommand = ::KeyCommand;
  using NuvMap = ::NuvMap;
  using CommandStep = ::CommandStep;
  using OwnedStep = ::OwnedStep;
  static bool is_text_arg(const void* arg) { return (uintptr_t)arg >= 369; }
  static void* key_arg(int key) { return (void*)(intptr_t)key; }

  static constexpr int kCommandCount = 168;
  static constexpr int kHashSize = 512;
  // Numeric arguments saturate here: a buffer holds at most this many lines, so goto-line
  // reaches any of them.
  static constexpr int kMaxNumarg = (int)BufferView::kMaxBufferSize;

  // The command table (closed by a row with a null name) and its name hash.
  static const KeyCommand all_cmd[kCommandCount + 1];
  static const KeyCommand* hashtable[kHashSize];
  static int hash(const char* name, int n);
  // The hash slot of the command named exactly by the n bytes at name: null when there is none
  // and lookup_only, else the empty slot where it would go.
  static const KeyCommand** intern(const char* name, int n, bool lookup_only);
  static const KeyCommand* find_command(const char* name);
  static const KeyCommand* command_of(Command op);   // the first row with that operation
  static unsigned command_flags(Command op);        // its row's CommandFlag set

  // Key names for status texts and listings, and their HTML forms for the manual.
  static const char* key_name[keys::kNumKeys];
  static const char* key_name_html[keys::kNumKeys];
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

  // Dispatch state of this widget (commands/dispatch_state.h).
  enum Submode {
    kSubmodeNormal = 0,
    kSubmodeQueryReplace = 24,              // every key to query_replace_key
    kSubmodeOctal = 25,
    kSubmodeNumarg = 26,
    kSubmodePrefix = 27
  };
  DispatchState* dispatch = nullptr;
  // The commands' states are made with the pane and go with it (commands/command_states.cpp).
  void make_command_states();
  void free_command_states();
  // What the widget, the pickers and the window commands ask of the dispatcher's state.
  bool explaining_keys() const;             // the next keys are explained, not run
  bool spells_with_alt() const;             // the pane checks with the mode's alternate list
  bool key_banner_shown() const;            // the explained keys are shown over the pane
  const char* typed_prefix() const;         // the prefix keys typed so far, "" none
  int typed_numarg() const;                 // the numeric argument of the running command
  // The mouse and the wheel end a pending prefix key and a run of kill-line commands.
  void cancel_pending_keys();
  // The step becomes the last command (repeat) and a macro being learned takes it; false when
  // out of memory.
  bool remember_step(Command op, int numarg, const void* arg);
  static int commands_running;              // commands under way (a prompt nests one in another)
  static bool do_save_state;
  static Macro macro;                       // the editor's one macro (commands/macro.h)

  NuvMap* keymap();                         // of this widget's mode
  void key_to_command(int key);             // the dispatcher: one key code 0-367
  // What follows every command the dispatcher ran, as its flags (CommandFlag) say.
  void after_command(Command op, unsigned flags, bool result);
  // A typed character with no one-byte code (UTF-8): dispatched as the key code kTypedText.
  void type_text(const char* text, int len);
  bool prefix(int numarg, void* arg);
  bool multiplier(int numarg, void* arg);
  void insert_octal_code(int key);
  bool unbound_command(int numarg, void* arg);
  // Appends last_step to the macro being learned; a failure ends the learning and empties it.
  bool record_macro_step();
  void end_macro_learning(const char* why);
  // The editing preamble: can_edit_here refuses a read-only buffer and a comparison filler
  // line; open_command_block starts the command's undo block and, with selection, deletes a
  // shown selection.
  bool can_edit_here();
  // True in a read-only buffer, after saying so and which key makes it writable: a refused key
  // never vanishes without a word.
  bool refused_read_only();
  void open_command_block(bool selection);
  bool editing_preamble(bool selection);
  // Writes "%s#" beside the file through a temporary file; true only when it was written.
  bool auto_save_file();

  bool self_insert(int numarg, void* arg);
  // The step a typed character with no one-byte code records: its UTF-8 (arg) numarg times.
  bool insert_typed(int numarg, void* arg);
  bool insert_string_cmd(int numarg, void* arg);
  // insert-string with a UTF-8 text (arg, numarg bytes at most).
  bool insert_utf8(int numarg, void* arg);
  bool insert_octal(int numarg, void* arg);
  bool insert_repeated(unsigned char c, int n);   // n copies with one primitive call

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
  bool prev_line(int numarg, void* arg);   // prev-line
  bool goto_line(int numarg, void* arg);
  // --- grep (commands/grep_commands.cpp)
  bool grep_file(int numarg, void* arg);
  static const std::string& last_grep_pattern();   // the last pattern confirmed
  // The pane of an editor window's tab showing the file (device, inode), or null.
  static NuvWidget* already_loaded(dev_t dev, ino_t ino);
  // --- the settings' toggles (commands/toggle_commands.cpp)
  // A text argument without leading blanks, tabs and double quotes, ended at the next quote
  // when there were some; the text itself is left alone.
  static std::string get_arg(const char* text);
  bool toggle_line_numbers(int numarg, void* arg);
  bool change_fontsize(int numarg, void* arg);
  bool toggle_auto_mode(int numarg, void* arg);   // modes/mode_apply.cpp
private:
  NuvMode* mode_before_forced = nullptr;    // kept by toggle-auto-mode while Fundamental is forced
public:
  bool toggle_word_replace_mode(int numarg, void* arg);
  bool toggle_replace_mode(int numarg, void* arg);
  bool toggle_read_only(int numarg, void* arg);
  bool toggle_wrap_mode(int numarg, void* arg);
  // --- explaining the bindings (commands/help_commands.cpp)
  bool explain_key(int numarg, void* arg);
  bool show_help(int numarg, void* arg);
  bool apropos(int numarg, void* arg);
  void key_to_keycommand(int key);          // the dispatcher's handler while explaining
  void explain_typed_key(const char* name, Command op);   // ends the explaining with its page
  void explain_typed_text(const char* text, int len);   // a typed character with no key code
  void explain_key_display(const KeyCommand* row);
  std::string explain_page(const KeyCommand* row);
  static void disp_key_handler(void* widget);
  bool next_page(int numarg, void* arg);
  bool prev_page(int numarg, void* arg);
  bool end_of_buffer(int numarg, void* arg);
  bool beginning_of_buffer(int numarg, void* arg);
  bool scroll_up(int numarg, void* arg);
  bool scroll_down(int numarg, void* arg);
  bool set_the_mark(int numarg, void* arg);
  bool swap_point_mark(int numarg, void* arg);
  bool set_a_mark(int numarg, void* arg);
  bool goto_next_mark(int numarg, void* arg);
  bool find_closing_par(int numarg, void* arg);
  bool find_opening_par(int numarg, void* arg);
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
  // Typing overwrites the word under the cursor: set by toggle-word-replace-mode and the
  // spelling commands; read by typing, the movements and the command table's status.
  bool word_replace = false;
  // A one-line field's keys: set by the prompt for its entry; called by the editing commands.
  void (*key_stroke_cb)(NuvWidget* entry, int key) = nullptr;
  // The spelling corrector, once installed: (after_separator, no_replace). When it replaces a
  // word as it is typed it keeps the word as typed in spell_state; the next typed key that
  // does not end the word puts it back.
  static bool (*correct_typo_hook)(NuvWidget* w, int after_separator, bool no_replace);
  void leave_word_replace();
  void correct_typo(int after_separator, bool no_replace);
  void restore_typed_word();
  // Spelling commands (commands/spelling_commands.cpp); the lists live in spelling/. The
  // pane's list, language guessing and corrected word: spell_state (commands/spelling_state.h).
  SpellingState* spell_state = nullptr;
  bool check_spelling(int numarg, void* arg);
  bool toggle_check_spelling(int numarg, void* arg);
  bool cycle_check_spelling(int numarg, void* arg);
  bool add_word_to_dict(int numarg, void* arg);
  bool fix_spelling(int numarg, void* arg);
  // The words of a freshly loaded text marked: at once when small, else where shown first
  // and the rest between events.
  void check_loaded_words();
  // Which of the main and alternate lists fits the buffer better (fewer unknown words);
  // true when the choice changed. Two automatic changes, or a switch by hand, end the guessing.
  bool infer_language();
  // Completion and aliases (commands/completion_commands.cpp): the cycle of expand-alias,
  // ended by the dispatcher on any other command (which counts a list word's use).
  CompletionState* completion = nullptr;
  bool expand_alias(int numarg, void* arg);
  void end_completion_cycle(Command next, int numarg);
  // raw, raw_out: which bytes of the texts are raw (Candidates::raws).
  bool expansion_text(const std::string& repl, const std::string& raw, std::string& out,
                      std::string& raw_out, int& cursor);
  bool put_expansion(const std::string& text, const std::string& raw, int cursor);
  bool expand_next(bool& failed);
  void load_source();

  // The symbol and emoji pickers (prompt/pickers.cpp): the window's prompt as a list, each
  // choice inserted at once; the bytes of one opening become the last step (and a macro's).
  // Only in panes of editor windows on writable buffers. pop_key opens the picker bound to a
  // modifier key pressed alone (key symbol, translate_key modifiers); true when it is one.
  static constexpr int kPickedMax = 1024;      // bytes one opening may insert
  bool insert_symbol();
  bool insert_emoji();
  bool insert_symbol_cmd(int numarg, void* arg);
  bool insert_emoji_cmd(int numarg, void* arg);
  static void symbol_fun(NuvWidget* w, int index);
  static void emoji_fun(NuvWidget* w, int index);
  bool pop_key(int key, int modifiers);
  // The base font size and its metrics; set_font_size also resizes the window so that the
  // pane keeps its columns and rows.
  void set_font_size_1(int size);
  void set_font_size(int size);
  // The open pop-up menu (widget/menu_nuv.h), owned: opened by the spelling commands; read,
  // drawn and closed by the event handling and the drawing.
  MenuNuv* menu = nullptr;
  bool open_picker(bool symbols);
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
  bool emacs_kill_line(int numarg, void* arg);
  bool kill_end_of_line(int numarg, void* arg);
  bool delete_lines(int numarg, void* arg);
  bool delete_begline(int numarg, void* arg);
  bool yank_cmd(int numarg, void* arg);
  bool yank_previous(int numarg, void* arg);
  bool copy_cmd(int numarg, void* arg);
  bool paste_cmd(int numarg, void* arg);
  bool copy_buffer(int numarg, void* arg);
  bool center_curline(int numarg, void* arg);
  bool copy_top_kill_stack(int numarg, void* arg);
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
  // (options: file_options, core/text/files.h)
  static bool checking_repos;               // a repository check runs: saves go to "%s-bkp"
  static NuvWidget* head;                   // the widgets saved to "-bkp" meanwhile
  // The link of that list and whether this pane is on it: set by a save during the check
  // (file commands); read and cleared at the check's end (projects) and by the destructor.
  NuvWidget* next_bkp = nullptr;
  bool on_bkp_list = false;
  // Installed by the parts that provide them; without one a load keeps Fundamental (no mode
  // search, no charset or quote rule), starts no check-in, and read-file needs an empty pane.
  static bool (*set_mode_hook)(NuvWidget* w, FILE* fp, const char* name);   // true: it loaded
  static bool (*mode_utf8_charset)(NuvMode* mode);
  static bool (*mode_ascii_quote)(NuvMode* mode);
  static void (*auto_check_in_hook)(NuvWidget* w);
  // --- projects (projects/project_commands.cpp, projects/background_check.cpp)
  bool project_file_list(int numarg, void* arg);
  bool create_repository(int numarg, void* arg);
  bool add_to_project(int numarg, void* arg);
  bool remove_from_project(int numarg, void* arg);
  bool commit_project_cmd(int numarg, void* arg);
  void commit_one(Project* p);
  void commit_all();
  bool update_project(int numarg, void* arg);   // numarg 0: quiet
  bool check_in(int numarg, void* arg);        // numarg 0: quiet
  bool get_project_version(int numarg, void* arg);
  // After a check: -1 while it runs, else the rewritten files (their buffers reloaded unless
  // modified or saved meanwhile); the "-bkp" saves are moved back onto their files.
  static int check_repo_change();

  // --- the mode of the pane (modes/mode_apply.cpp)
  // Chooses a mode for the file `name` (open as fp, or null) or, with from_buffer, for the
  // text, and applies it; true only when spelling decided. Panes outside editor windows and
  // those opened with a forced Fundamental mode get Fundamental.
  bool choose_mode(FILE* fp, const char* name, bool from_buffer);
  // The mode's tab size, line numbers, wrap, spelling, fonts, colours and line spacing; with
  // update_window the window's mode label and icons follow.
  void apply_mode(NuvMode* m, bool update_window);
  void apply_look(NuvMode* m);              // this pane's part of it
  void set_line_spacing(int offset);
  // Opened with Fundamental forced (-f): set by the shell's loading and toggle-auto-mode; read
  // by choose_mode.
  bool force_fundamental = false;
  bool infer_mode(int numarg, void* arg);
  bool select_mode(int numarg, void* arg);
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
  bool binary_display(int numarg, void* arg);
  // --- PDF export (pdf/pdf_export.cpp; the two commands answer through commands/pdf_commands.h)
  // The buffer printed on A4 pages in its styles' PDF fonts and colours, one buffer line per
  // printed line; a line longer than the row goes on over the next rows, each row it leaves
  // marked as continued. The file is written whole or not at all.
  bool export_to_PDF(int numarg, void* arg);
  bool view_PDF(int numarg, void* arg);
  // False: nothing written. *missing: the characters no font has, printed as boxes.
  bool export_to_PDF(const char* path, int* missing = nullptr);
  bool print(PDFPage* p);                   // false: the library failed
  void print_line(PDFPage* p, PdfRows& rows, int line, int tab_width);
  int pdf_font_of(int style) const;         // a toolkit font number
  uint32_t pdf_colour_of(int style) const;  // 0xRRGGBB00
  void say_missing(int missing);            // the characters an export printed as boxes
  std::string pdf_default_name() const;     // the file's name with ".pdf" from its first dot
  static std::string pdf_view_path();       // in a directory of our own; empty when unsafe
  // --- ciphered files (commands/cipher_commands.cpp)
  bool set_crypt_key(int numarg, void* arg);
  bool cycle_gzip_encrypt(int numarg, void* arg);   // plain, gzip, ciphered, both, plain again
  bool ask_key();                               // "Key:" with hidden input; false: cancelled
  // load-file for a chosen path; with_text: the path came as the command's argument.
  bool load_path(int numarg, const char* path, bool with_text);
  // A window that already edits `path` comes forward with that pane, as a load of the file
  // in a new window would end; false (nothing done) when none does.
  static bool show_pane_editing(const char* path);
  // The path a command works on (a static buffer), or null when the choice was cancelled
  // (prompt/choose_path.cpp).
  const char* choose_path(void* arg, const char* prompt, const char* title);
  void replace_ascii_quotes();

  // ======================================================================================
  // --- interactive search (commands/interactive_search.cpp, commands/query_replace.cpp)
  // ======================================================================================
  // The search commands prompt in the window's prompt line (or take their text as argument).
  // Query-replace then holds the pane in kSubmodeQueryReplace, where the dispatcher hands
  // every key to query_replace_key; its state is replace_state (commands/query_replace_state.h),
  // its texts the editor's (core/search/replace_texts.h).
  QueryReplaceState* replace_state = nullptr;

  bool forward_search_cmd(int numarg, void* arg);
  bool default_search(int numarg, void* arg);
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
  void qr_no_more();                        // no further occurrence: only undo or exit
  bool qr_undo_last();
  bool replace_typed_key(int key);
  bool forward_search_emoji(int numarg, void* arg);

  // ======================================================================================
  // --- macros, repeat and user commands (commands/macro_commands.cpp)
  // ======================================================================================
  // One macro for the whole editor (macro): learned by the dispatcher, compacted when
  // learning stops, replayed as one undo block per repetition, saved and loaded as a defcmd
  // block. User commands are the defcmd blocks of the startup file (modes/nuv_mode.h).
  bool start_macro_learn(int numarg, void* arg);
  bool stop_macro_learn(int numarg, void* arg);
  bool exec_macro(int numarg, void* arg);
  bool repeat_command(int numarg, void* arg);
  bool save_macro(int numarg, void* arg);
  bool load_macro(int numarg, void* arg);
  bool exec_user_cmd(int numarg, void* arg);
  bool macro_text(std::string& out);        // the macro as a defcmd block; false: cannot be
  bool save_clipboard();                    // true: clipboard_buffer holds the clipboard text
  void restore_clipboard();

  // ======================================================================================
  // --- paragraphs and indentation (commands/paragraph_commands.cpp)
  // ======================================================================================
  bool adjust_paragraph(int numarg, void* arg);
  bool flatten_paragraph(int numarg, void* arg);
  bool flasher_parenthesis(int numarg, void* arg);
  bool new_line_indent(int numarg, void* arg);
  bool indent_line(int numarg, void* arg);
  bool re_indent(int numarg, void* arg);
  NuvMode* paragraph_mode();
  bool hard_newline(const unsigned char* p) const;
  int paragraph_match(const unsigned char* line_start, int& kind);
  bool at_end_of_paragraph(const unsigned char* p);
  bool comment_line(const unsigned char* line_start);
  // Fills the run of comment lines around the cursor's line to width pixels.
  bool fill_comment(const unsigned char* line_start, int width, int64_t cursor);
  bool on_empty_line();
  const unsigned char* paragraph_start(int& hanging);
  void paragraph_units(const unsigned char* start, const unsigned char*& end,
                       std::vector<const unsigned char*>& src, std::vector<bool>& kept_break,
                       bool keep_indent);           // a kept line keeps its own blanks
  std::string indentation(int columns, bool tabs);
  // [from, to) becomes text, logged as one deletion and one insertion.
  bool replace_logged(int64_t from, int64_t to, const std::string& text);

  // ======================================================================================
  // --- undo, counters, pickers (commands/undo_commands.cpp)
  // ======================================================================================
  bool undo(int numarg, void* arg);
  bool redo(int numarg, void* arg);
  bool undo_redo(int n, bool redo);
  bool undo_history_cmd(int numarg, void* arg);
  bool line_counter(int numarg, void* arg);
  bool word_counter(int numarg, void* arg);
  bool insert_fontname(int numarg, void* arg);
  bool insert_colour(int numarg, void* arg);
  bool backward_search_emoji(int numarg, void* arg);          // replace-char's fallback: the key's own character
};
