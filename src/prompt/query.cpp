/*
 * Runs a prompt's dialog: show() resets the per-dialog state, prepares the entry and list through
 * the show() override, then spins a nested Fl::wait loop until confirm() or cancel() calls hide(),
 * which clears waiting. While it waits, my_handler, installed as the event filter, routes each
 * window's events to that window's prompt, either to its FileList for list dialogs or to the entry
 * for pointer and key events. The entry reports edits through modified_cb and keys through
 * nuv_keystroke_cb, which lead to key_pressed, scrolling, confirm or cancel. Every Query sits on
 * the all_queries chain that the filter searches, and its destructor unlinks it.
 */
#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "platform/event_filters.h"
#include "prompt/file_list.h"
#include "prompt/query.h"
#include "widget/key_codes.h"
#include "core/text/message_log.h"
#include "widget/nuv_widget.h"
#include "widget/pane_window.h"
#include "widget/typed_keys.h"
#include "widget/whole_text_timers.h"

// The dialog itself: showing, the nested loop and its event filter, the keys of the entry,
// confirming and cancelling. Listing and completion are in query_lists.cpp.

Query* Query::all_queries = nullptr;
// Applied by each new Query's constructor.
int Query::list_font_size = 12;
uint32_t Query::fsel_text_colours[5] = {0, 0xd0000000, 0x0000ff00, 0x20202000, 0xb030b000};

namespace {

void copy_bounded(char* out, size_t size, const char* text) {
  // At most size - 1 bytes are copied and the result is always terminated; null text gives an
  // empty string. size must be at least 1.
  size_t n = text ? strnlen(text, size - 1) : 0;
  memcpy(out, text ? text : "", n);
  out[n] = 0;
}

int text_width(const char* text, int font, int size) {
  // Without a display connection the width is estimated at 8 pixels a byte, e.g. "Find:" gives 40.
  if (!fl_display) return (int)strlen(text) * 8;
  fl_font(font, size);
  return (int)fl_width(text);
}

}  // namespace

Query::Query(int x, int y, int w, int h, PaneWindow* owner_window)
    : Fl_Pack(x, y, w, h), owner(owner_window) {
  // The label box sits at the left and the entry, the resizable child, takes the rest of the
  // width.
  Fl_Pack::type(Fl_Pack::HORIZONTAL);
  label_box = new Fl_Box(x, y, 140, h);
  label_box->labelfont(0);
  label_box->labelsize(PaneWindow::gui_font_size);
  label_box->align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT);
  entry = new NuvWidget(x + 140, y, 200, h, true, nullptr);
  entry->user_data(this);
  // The entry's edit link is the owner window, null for a window that is not an editor window.
  entry->edit = owner;
  entry->after_paste_cb = modified_cb;
  entry->key_stroke_cb = nuv_keystroke_cb;
  resizable(entry);
  end();
  // The list metrics exist before any list is laid out; clear_visible starts the prompt hidden.
  set_list_font(list_font_size);
  clear_visible();
  // Pushed on the front of the chain, so find_query meets the newest prompt of a window first.
  next_query = all_queries;
  all_queries = this;
}

Query::~Query() {
  // A pending redraw timer would otherwise run on a freed Query.
  whole_text::remove_timeout(refresh_handler, this);
  // Walking the links by address unlinks the head and inner nodes alike.
  for (Query** p = &all_queries; *p; p = &(*p)->next_query) {
    if (*p == this) {
      *p = next_query;
      break;
    }
  }
  // The FileList stays but learns that its Query is gone.
  if (file_list) file_list->query = nullptr;
  waiting = false;
  delete[] record_buffer;
  // The entry is a child: the group deletes it, and it must not call back into this Query.
  entry->after_paste_cb = nullptr;
  entry->key_stroke_cb = nullptr;
  entry->user_data(nullptr);
}

void Query::entry_text(const char* text) {
  entry->value((const unsigned char*)(text ? text : ""));
  entry->redraw();
}

void Query::entry_value(char* out, int size) {
  int64_t len = entry->length();
  // E.g. with size 1024 at most 1023 bytes are kept, followed by the terminator;
  // BufferView::monoline_newlines then rewrites the copy in place.
  if (len > size - 1) len = size - 1;   // an over-long entry is cut to the answer's size
  memcpy(out, entry->buf_start, (size_t)len);
  out[len] = 0;
  BufferView::monoline_newlines(out, len);
}

void Query::select_entry() {
  entry->sel_start = entry->buf_start;
  entry->sel_end = entry->buf_end;
  entry->sel_shown = 1;
}

void Query::set_label(const char* text) {
  label_box->copy_label(text ? text : "");
  // The box is sized to the text's width plus 10 pixels, so the pack gives the rest of the line to
  // the entry.
  label_box->size(text_width(text ? text : "", label_box->labelfont(), label_box->labelsize()) + 10,
                  label_box->h());
  redraw();
}

void Query::set_list_font(int size) {
  list_font.font = 1;
  // Sizes below 1 become 1; without a display the metrics are estimated, e.g. size 12 gives line
  // height 15, descent 3 and ascent 12.
  list_font.size = size > 0 ? size : 1;
  if (fl_display) {
    fl_font(list_font.font, list_font.size);
    list_font.descent = fl_descent();
    list_font.line_height = fl_height();
    list_font.ascent = list_font.line_height - list_font.descent;
  } else {
    list_font.line_height = list_font.size + 3;
    list_font.descent = list_font.size / 4;
    list_font.ascent = list_font.line_height - list_font.descent;
  }
}

void Query::set_dialog_type(QueryType t) {
  // The same type keeps its list and record buffer as they are.
  if (t == dialog_type) return;
  // The entries point into the record buffer or at the caller's images: neither survives.
  for (int i = 0; i < kMaxEntries; i++) list[i] = nullptr;
  n_items = total_rows = visible_rows = 0;
  if (t == kQueryFileName || t == kQueryItems) {
    // Allocated once and kept while the type stays 4 or 5; a failed allocation leaves it null.
    if (!record_buffer) record_buffer = new (std::nothrow) unsigned char[kRecordBufferSize];
    current_directory();
  } else {
    delete[] record_buffer;
    record_buffer = nullptr;
  }
  dialog_type = t;
}

char* Query::resolve(const char* name) {
  if (!name || !*name) return nullptr;
  // The directory may itself begin with "~": resolved first, then the name against it.
  std::string base;
  // With no directory base stays empty and the name is resolved by itself.
  if (directory && *directory) {
    base = abspath(nullptr, directory);
    if (base.empty()) return nullptr;
  }
  char* path = abspath(base.empty() ? nullptr : base.c_str(), name);
  // abspath's empty result means the path did not fit, reported as null.
  return *path ? path : nullptr;
}

char* Query::show(const char* label, QueryType t, const char* pat, const char* initial,
                  bool auto_conf, bool exact_match, const char* dir, char** its, bool idx) {
  // A second dialog on the same prompt is refused while one waits.
  if (waiting) return nullptr;
  first_key = true;
  cancelled = false;
  key_choice = kNoIndex;
  other_key_chosen = false;
  index_answer = idx;
  // Substring filtering is on only when both auto_confirm and exact are asked for.
  substring = auto_conf && exact_match;
  // The hover state shared by all lists is cleared, with this dialog's scroll and index.
  FileList::prev_c = FileList::prev_l = -1;
  scroll = 0;
  index = kNoIndex;
  switch (t) {
    case kQueryInteger:
    case kQueryText:
      items = nullptr;
      break;
    case kQueryIndex:
      index_answer = true;
      items = nullptr;
      break;
    case kQueryItems:
      items = its;
      break;
    case kQueryImages:
      index_answer = true;
      items = its;
      break;
    default:
      break;
  }
  // Only an incremental dialog keeps a callback set before show().
  if (t != kQueryIncremental) callback = nullptr;
  directory = dir;
  set_label(label);
  pattern = pat;

  select_initial = false;
  // Position answers never start with text; other types copy the preset, cut to kAnswerSize - 1
  // bytes.
  if (!initial || index_answer) {
    answer[0] = 0;
    entry_text("");
  } else {
    copy_bounded(answer, sizeof answer, initial);
    entry_text(answer);
    // A preset is shown selected, so typing replaces it, except in an incremental dialog without
    // auto_confirm and in a file dialog with exact.
    select_initial = answer[0] && !(t == kQueryIncremental && !auto_conf) &&
                     !(t == kQueryFileName && exact_match);
    if (select_initial) select_entry();
  }
  // Must come before show(), which lists into the record buffer this sets up.
  set_dialog_type(t);
  auto_confirm = auto_conf;
  exact = exact_match;
  // What is typed for a ciphered buffer is kept as its text is (the kill stack).
  if (entry) {
    NuvWidget* served = owner ? owner->current_pane() : nullptr;
    entry->serves_secret = served && served != entry && served->is_secret();
  }
  show();
  if (Fl_Window* top = top_window()) top->redraw();

  // Prompts of several windows can wait at once, one loop inside the other.
  Fl_Widget_Tracker alive(this);
  log_prompt_event("open", label);
  {
    ScopedEventFilter filter(my_handler);
    typed_keys::install();
    typed_keys::KeyLoop takes_keys(this, waiting);
    // The wait is bounded: a dialog ended from a timer leaves the toolkit waiting for the next
    // event, and there may be none.
    while (alive.exists() && waiting) Fl::wait(0.1);
  }
  log_prompt_event("closed", nullptr);
  if (!alive.exists()) return nullptr;   // the window went, and its prompt with it
  other_key = 0;

  bool file_dialog = dialog_type == kQueryFileName;
  // dirs_only lasts for one file dialog only.
  if (file_dialog) dirs_only = false;
  if (cancelled) return nullptr;
  // A position answer returns the answer buffer only as a non-null sign; the position itself is in
  // index.
  if (index_answer) return answer;
  if (file_dialog) return resolve(answer);
  return answer;
}

int Query::show_index(const char* label, QueryType t, const char* pat, char** its,
                      bool auto_conf, bool exact_match) {
  // kBusy is returned here because show() would give null, which reads as a cancel.
  if (waiting) return kBusy;
  char* r = show(label, t, pat, nullptr, auto_conf, exact_match, nullptr, its, true);
  // A null from show() means a cancel or a prompt that went away: kNoIndex.
  return r ? index : kNoIndex;
}

void Query::show() {
  switch (dialog_type) {
    case kQueryIndex:
      entry->hide();
      break;
    case kQueryFileName: {
      // A file dialog without a directory lists the current one.
      const char* d = directory && *directory ? directory : ".";
      // The list offers the names; the entry shows the directory and the preset text only,
      // never a completion the user did not ask for.
      char prefix[kAnswerSize];
      // list_files gets its own copy of the preset as prefix, leaving answer for join_answer.
      memcpy(prefix, answer, sizeof prefix);
      int n = list_files(d, prefix, true);
      // The directory is prefixed only when names were found and it is not ".", e.g. directory
      // "src" and answer "main" give "src/main".
      if (n >= 1 && strcmp(d, ".")) join_answer(d);   // unchanged when it does not fit
      entry_text(answer);
      if (select_initial && answer[0]) select_entry();
      if (n >= 1) pop_list();
      else hide_list();
      break;
    }
    case kQueryItems: {
      int n = list_items(answer);
      // A position answer hides the entry and always shows the list; a text answer shows the list
      // only for more than one match.
      if (index_answer) {
        entry->hide();
        pop_list();
      } else {
        entry_text(answer);
        if (select_initial && answer[0]) select_entry();
        if (n > 1) pop_list();
        else hide_list();
      }
      break;
    }
    case kQueryImages: {
      entry->hide();
      // Images have no entry, and a single image is not listed.
      int n = list_images();
      if (n > 1) pop_list();
      else hide_list();
      break;
    }
    default:
      hide_list();
      break;
  }
  // waiting is set only once the list is ready; show()'s loop runs while it stays true.
  waiting = true;
  hidden = false;
  Fl_Pack::show();
  // Focus goes to the entry only when it is shown; index and image dialogs leave it hidden.
  if (entry->visible()) entry->take_focus();
}

void Query::hide() {
  waiting = false;
  first_key = false;
  hidden = true;
  // Read before hiding, so the redraw timer is armed only when the prompt was on screen.
  bool was_visible = visible();
  Fl_Pack::hide();   // the hide event, and the focus given up
  if (was_visible) {
    whole_text::remove_timeout(refresh_handler, this);
    // Removing first leaves a single pending redraw of the whole top window, 5 ms later.
    whole_text::add_timeout(0.005, refresh_handler, this);
  }
}

void Query::refresh_handler(void* data) {
  Query* q = (Query*)data;
  if (Fl_Window* top = q->top_window()) top->redraw();
}

void Query::confirm() {
  switch (dialog_type) {
    case kQueryText:
    case kQueryFileName:
    case kQueryItems: {
      // The text is read before the entry is cleared; answer keeps it for show()'s result and for
      // the callback.
      entry_value(answer, sizeof answer);
      entry_text("");
      if (dialog_type != kQueryText) hide_list();
      // A position-answering item dialog hid the entry; it is shown again for the next dialog.
      if (dialog_type == kQueryItems) entry->show();
      hide();
      void* value = answer;
      // A file dialog's callback gets the resolved path, null when empty or too long.
      if (dialog_type == kQueryFileName) value = resolve(answer);
      if (callback) callback(this, value);
      break;
    }
    case kQueryIncremental:
      entry_value(answer, sizeof answer);
      entry_text("");
      hide();
      break;
    case kQueryImages:
      hide_list();
      hide();
      entry->show();
      // The index itself is passed, cast into the pointer argument.
      if (callback) callback(this, (void*)(intptr_t)index);
      break;
    case kQueryInteger:
      // The answer is what the entry shows, deletions included.
      entry_value(answer, sizeof answer);
      hide();
      break;
    case kQueryIndex:
      // The index dialog has no entry, so nothing is read before the wait ends.
      hide();
      break;
  }
}

void Query::cancel() {
  // cancelled makes show() return null; an image dialog has no entry, so its text and answer are
  // left alone.
  cancelled = true;
  if (index_answer) index = kNoIndex;
  if (dialog_type != kQueryImages) {
    entry_text("");
    answer[0] = 0;
  }
  hide_list();
  hide();
  entry->show();
  // A null value tells the callback that the dialog was cancelled.
  if (callback) callback(this, nullptr);
}

// ---- keys of the entry

void Query::nuv_keystroke_cb(NuvWidget* e, int key) {
  Query* q = e ? (Query*)e->user_data() : nullptr;
  // Only the Query's own entry is served, which also drops calls made after the destructor cleared
  // user_data.
  if (q && q->entry == e) q->nuv_keystroke(e, key);
}

void Query::nuv_keystroke(NuvWidget* e, int key) {
  bool list_shown = file_list && file_list->visible() && n_items > 0;
  // In list dialogs whose list is taller than its visible rows, these keys scroll the list instead
  // of reaching the history hook.
  if (dialog_type >= kQueryFileName && list_shown && total_rows > visible_rows) {
    int old = scroll;
    int last = total_rows - visible_rows;
    switch (key) {
      case keys::kPgUp:
      case 'v':
      case 'V':
        // Paging keeps one row of overlap and stops at 0, e.g. scroll 20 with 10 visible rows
        // pages up to 11.
        if (scroll > 0) scroll = scroll - visible_rows + 1 > 0 ? scroll - visible_rows + 1 : 0;
        break;
      case keys::kPgDn:
      case keys::kCtrlV:
        // last is the first row of the final page, e.g. 50 rows with 10 visible give 40.
        if (scroll < last)
          scroll = scroll + visible_rows - 1 < last ? scroll + visible_rows - 1 : last;
        break;
      case keys::kUp:
      case keys::kCtrlP:
        if (scroll > 0) scroll--;
        break;
      case keys::kDown:
      case keys::kCtrlN:
        if (scroll < last) scroll++;
        break;
      case keys::kHome:
        scroll = 0;
        break;
      case keys::kEnd:
        scroll = last;
        break;
      case keys::kCtrlG:
        cancel();
        return;
      case keys::kReturn:
        confirm();
        return;
      default:
        // Any other key is ignored here.
        return;
    }
    if (scroll != old) file_list->redraw();
    return;
  }
  switch (key) {
    case keys::kCtrlG:
      cancel();
      break;
    case keys::kReturn:
      confirm();
      break;
    case keys::kCtrlN:
    case keys::kCtrlP:
    case keys::kUp:
    case keys::kDown:
      // The arrow keys go to the history hook when one is set, such as a picker's.
      if (history_cb) history_cb(e, key);
      break;
    default:
      break;
  }
}

void Query::modified_cb(NuvWidget* e, int inserted, int, int key) {
  Query* q = e ? (Query*)e->user_data() : nullptr;
  // Only the waiting prompt's own entry counts; edits when no dialog waits do nothing.
  if (!q || q->entry != e || !q->waiting) return;
  // Deletions are passed on only in incremental dialogs and in item dialogs filtering by
  // substring.
  if (inserted || q->dialog_type == kQueryIncremental ||
      (q->dialog_type == kQueryItems && q->substring))
    q->key_pressed(key);
}

void Query::key_pressed(int key) {
  switch (dialog_type) {
    case kQueryInteger: {
      char text[kAnswerSize];
      entry_value(text, sizeof text);
      if (key == 0) {
        // A paste: keep its digits, and a '-' in front.
        char kept[kAnswerSize];
        int n = 0;
        // Only the first kept character may be '-', e.g. "a-12-3" keeps "-123".
        for (int i = 0; text[i]; i++)
          if ((text[i] >= '0' && text[i] <= '9') || (text[i] == '-' && n == 0)) kept[n++] = text[i];
        kept[n] = 0;
        if (strcmp(kept, text)) entry_text(kept);
      } else if (!((key >= '0' && key <= '9') || (key == '-' && !strcmp(text, "-")))) {
        entry->backward_char(1);
        entry->delete_char(1);
      }
      entry_value(answer, sizeof answer);
      break;
    }
    case kQueryText:
      entry_value(answer, sizeof answer);
      break;
    case kQueryIncremental:
      entry_value(answer, sizeof answer);
      if (callback) callback(this, answer);
      break;
    case kQueryFileName:
      // As the first key, '~' or '/' replaces the whole preset and starts a new path, and the list
      // is hidden.
      if (first_key && (key == '~' || key == '/')) {
        char one[2] = {(char)key, 0};
        entry_text(one);
        memcpy(answer, one, sizeof one);
        hide_list();
      } else if (key == keys::kTab && entry->point > entry->buf_start && entry->point[-1] == '\t') {
        // Tab asks for completion: it is taken back out of the entry and the name completed.
        entry->backward_char(1);
        entry->delete_char(1);
        entry_value(answer, sizeof answer);
        complete_name();
        break;
      } else {
        entry_value(answer, sizeof answer);
      }
      // Every change in a file dialog other than Tab reaches add_char, which offers the matching
      // names.
      add_char();
      break;
    case kQueryItems:
      entry_value(answer, sizeof answer);
      add_char();
      break;
    default:
      break;
  }
  // first_key stays true only until the first change of a dialog.
  first_key = false;
}

// ---- the event filter

Query* Query::find_query(Fl_Window* top) {
  for (Query* q = all_queries; q; q = q->next_query)
    if ((q->route_always || q->waiting) && q->top_window() == top) return q;
  return nullptr;
}

int Query::my_handler(int event, Fl_Window* window) {
  Fl_Window* top = window ? window->top_window() : nullptr;
  // A window with no top window stands for itself; an event without a window finds no prompt and
  // goes to the toolkit.
  if (!top && window) top = window;
  // The filter of a window's work may be beneath this one: a prompt opened meanwhile in
  // another window leaves it holding its events.
  if (typed_keys::waits(event, top)) return 1;
  Query* q = top ? find_query(top) : nullptr;
  if (!q) return Fl::handle_(event, window);
  // A waiting list dialog gives every event of its window to its FileList, and the event counts as
  // handled.
  if (q->waiting && q->dialog_type >= kQueryFileName && q->file_list) {
    q->file_list->handle(event);
    return 1;
  }
  switch (event) {
    case FL_PUSH:
    case FL_RELEASE:
    case FL_DRAG:
    case FL_KEYDOWN:
    case FL_KEYUP:
    case FL_PASTE:
      // Otherwise only pointer, key and paste events reach the entry; any other event is reported
      // as not handled.
      return q->entry->handle(event);
    default:
      return 0;
  }
}
