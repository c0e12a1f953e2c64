#pragma once
#include <cstdint>
#include <FL/Fl_Pack.H>

#include "core/text/home_prefix.h"

class Fl_Box;
class Fl_Image;
class Fl_Window;
class NuvWidget;
class PaneWindow;
class FileList;

// What a dialog asks for, and so what it answers.
enum QueryType {
  kQueryInteger = 0,      // digits, '-' first: the text
  kQueryText = 1,         // the text
  kQueryIncremental = 2,  // the text; the callback runs after every change
  kQueryIndex = 3,        // no entry: the index
  kQueryFileName = 4,     // listing and completion: the resolved absolute path
  kQueryItems = 5,        // the caller's items filtered by prefix (or substring): text or index
  kQueryImages = 6,       // the caller's images, no entry: the index
};

// The prompt line at the foot of a window: a label and a one-line entry, with the window's
// FileList above it for file names, items and images. show() runs a nested event loop until the
// dialog is confirmed or cancelled; other windows keep working meanwhile.
class Query : public Fl_Pack {
public:
  static constexpr int kMaxEntries = 512;
  static constexpr int kRecordBufferSize = 32768;
  static constexpr int kListedBytes = 16384;     // records kept per listing
  static constexpr int kShownNameBytes = 64;     // a name is shown cut; answers keep it whole
  static constexpr int kAnswerSize = 1024;
  static constexpr int kNoIndex = -1;            // no position chosen (never a valid index)
  static constexpr int kBusy = -2;               // show_index while a dialog already waits

  // List record kinds; the FileList draws kind k in fsel_text_colours[k].
  enum { kKindExec = 1, kKindDir = 2, kKindFile = 3, kKindUnmatched = 4 };

  // Builds the label box and the entry; no FileList until the window makes one (the FileList's
  // constructor links itself in). owner is null for a window that is not an editor window.
  Query(int x, int y, int w, int h, PaneWindow* owner);
  ~Query() override;

  // The modal dialog. Null when another dialog of this prompt is waiting or when cancelled;
  // type 4 answers the resolved path (a static buffer: copy it), null for an empty answer; other
  // types the answer buffer. With index_answer (forced for types 3 and 6) the chosen position is
  // in `index` and the result is the answer buffer, or null.
  char* show(const char* label, QueryType type, const char* pattern, const char* initial,
             bool auto_confirm, bool exact, const char* dir, char** items, bool index_answer);
  // The same dialog answering a position: the index, kNoIndex when cancelled, kBusy when a
  // dialog of this prompt already waits.
  int show_index(const char* label, QueryType type, const char* pattern, char** items,
                 bool auto_confirm, bool exact);
  void confirm();
  void cancel();
  void show() override;                      // prepares the list, focuses and shows the prompt
  void hide() override;                      // ends the waiting dialog

  void nuv_keystroke(NuvWidget* entry, int key);
  static void nuv_keystroke_cb(NuvWidget* entry, int key);
  void key_pressed(int key);
  // The entry's after-edit hook: inserted is 1 after an insertion.
  static void modified_cb(NuvWidget* entry, int inserted, int count, int key);
  // After a change: item lists narrow and complete; a file dialog only offers the names that
  // begin with what was typed. It completes on Tab alone, so what is confirmed is always what
  // the entry showed.
  void add_char();
  void complete_name();                      // the Tab of a file dialog

  // Fill and lay out the list; each returns the number of entries (-1: unreadable directory).
  int list_files(const char* dir, char* prefix, bool show_parent);
  int list_items(char* text);
  int list_images();
  int make_sorted_list(unsigned char** records, int count, int widest);
  void set_label(const char* text);
  void set_dialog_type(QueryType t);
  void pop_list();
  void hide_list();
  void set_list_font(int size);              // the list font's size and metrics
  bool is_waiting() const { return waiting; }
  // name resolved against the dialog's directory (itself resolved first) by abspath; null when
  // empty or when the path does not fit
  char* resolve(const char* name);
  int shown_name_width(const char* name) const;   // as drawn: cut to kShownNameBytes

  // File-name routines shared with the rest of the editor.
  //
  // absolute_path() of platform/abs_path.h: a static buffer, empty when the path does not fit
  // (callers treat an empty result as an error).
  static char* abspath(const char* dir, const char* name);
  // Case-sensitive glob: '*', '?', "[set]" with ranges; a '[' without ']' is itself.
  static bool filename_match(const char* pattern, const char* name);
  // Any of the blank-separated patterns matches.
  static bool match_suffixes(const char* patterns, const char* name);
  // Up to 512 regular files of dir (names not beginning with '.' nor ending in ".o"), names
  // cut to 64 bytes into buffer (32,768 bytes) with pointers in names; inodes (low 32 bits)
  // when given. The count, -1 for a directory that cannot be read.
  static int list_files(const char* dir, char** names, char* buffer, int* inodes);
  static const char* current_directory();   // ::current_directory()

  // Options.
  static int list_font_size;                 // list_fontsize
  static uint32_t fsel_text_colours[5];      // per record kind, 1-4
  static bool fsel_case_sensitive;           // file names filtered without folding

  // Dialog state, read by the FileList and the window.
  Fl_Box* label_box = nullptr;
  NuvWidget* entry = nullptr;
  FileList* file_list = nullptr;
  PaneWindow* owner = nullptr;
  const char* directory = nullptr;
  unsigned char* list[kMaxEntries] = {};     // records (types 4, 5) or images (type 6)
  unsigned char* record_buffer = nullptr;    // owned, while the type is 4 or 5
  char** items = nullptr;
  char answer[kAnswerSize] = "";
  int index = kNoIndex;
  const char* pattern = nullptr;
  int n_items = 0, visible_rows = 0, total_rows = 0, columns = 1, column_width = 0;
  int row_height = 0, content_width = 0, list_height = 0;
  struct ListFont {
    int font = 1, size = 12, ascent = 10, descent = 3, line_height = 15;
  } list_font;
  bool waiting = false, first_key = false, hidden = true, substring = false;
  QueryType dialog_type = kQueryText;        // not `type`: the pack's own type() is its direction
  bool auto_confirm = false, exact = false, dirs_only = false, index_answer = false;
  bool cancelled = false;
  // A list answering a position: the entry chosen with the arrow keys (Return takes it, the
  // first entry when none is), and a second key that ends the dialog on that entry with
  // `other_key_chosen` set. other_key is the caller's for one dialog: show() clears it.
  int key_choice = kNoIndex;
  int other_key = 0;
  bool other_key_chosen = false;
  bool route_always = false;                 // the help window: its events always come here
  int scroll = 0;
  void (*callback)(Query*, void* value) = nullptr;   // the answer text, or the index
  void (*history_cb)(NuvWidget* entry, int key) = nullptr;

private:
  static int my_handler(int event, Fl_Window* window);
  static void refresh_handler(void* query);
  static Query* find_query(Fl_Window* top);
  void entry_text(const char* text);         // the entry shows text
  void entry_value(char* out, int size);     // the entry's text, cut to size
  void select_entry();                       // the whole entry selected, the selection shown
  // answer := dir '/' answer; false (answer unchanged) when that does not fit
  bool join_answer(const char* dir);
  void add_char_items();
  void offer_names();                        // lists the matches, the entry left as typed
  // Columns, rows and the list's height for n_items entries; an empty list is hidden.
  void layout_list(int widest, int row_h);
  bool select_initial = false;               // the preset text is shown selected

  Query* next_query = nullptr;               // every prompt, for the event filter
  static Query* all_queries;
};

// Removes every entry of dir beginning with 'U', then dir itself when that leaves it empty.
void clean_dir(const char* dir);
// The platform file chooser: the chosen path (a static buffer) or null when cancelled or on an
// error ("ERROR: %s\n" on standard error).
const char* native_fsel(const char* title, const char* filter, int, const char*);
// The save-as prompt of a window: a file-name dialog showing `pattern`; an answer naming a file
// that can be read asks "File exists, overwrite it? [Y/n]" first. The path (a static buffer),
// or null when cancelled or not to be overwritten. selection: the default text is shown
// selected.
char* pop_save_fs(PaneWindow* window, const char* prompt, const char* pattern, const char* initial,
                  bool selection);
