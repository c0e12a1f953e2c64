#include <FL/Fl.H>


#include <cstdint>
#include <cstring>

#include "commands/dispatch_state.h"
#include "commands/long_work.h"
#include "core/search/kept_patterns.h"
#include "core/search/string_search.h"
#include "prompt/query.h"
#include "widget/key_codes.h"
#include "widget/nuv_widget.h"
#include "widget/pane_window.h"

// The search commands as typed: the incremental prompt with its arrow keys, and the regular
// expression searches. Bound without argument they prompt; with a text they search it.

namespace {

const int kMaxPromptText = 4096;

int64_t found_length(const char* text);

// State of the incremental prompt, shared like the prompt's own loop.
int64_t search_loc = 0;              // offset from which the prompt text is searched again
bool searched_something = false;     // a search already moved the cursor meanwhile
bool last_found = false;             // and the last one found its text
bool prev_was_forward = false;       // set when the last arrow search went backward

// The pane each waiting prompt searches in: prompts of several windows may wait at once, one
// loop inside the other, and a pane may go while its prompt waits.
struct Searched {
  Query* query;
  Fl_Widget_Tracker* pane;
};
const int kMaxWaiting = 16;
Searched waiting[kMaxWaiting];
int n_waiting = 0;

NuvWidget* searched_by(Query* q) {
  for (int i = n_waiting - 1; i >= 0; i--)
    if (waiting[i].query == q) return (NuvWidget*)waiting[i].pane->widget();
  return nullptr;
}

Query* prompt_of(NuvWidget* w) {
  return !w->monoline && w->edit && w->edit->is_editor() ? w->edit->prompt() : nullptr;
}

unsigned char* at_offset(NuvWidget& w, int64_t off) {
  if (off < 0) off = 0;
  if (off > w.length()) off = w.length();
  return w.buf_start + off;
}

void after_prompt_search(NuvWidget& w, bool found) {
  last_found = found;
  if (found) w.message(nullptr);
  else w.message(w.search_state.stopped ? "Search stopped" : "Search Fails");
  w.drawing.follow_cursor = true;
  w.redraw();
}

IncrementalSteps last_step;   // of the forward prompt

void forget_last_step() { last_step.forget(); }

void incremental_search(Query* q, void* value) {
  const char* text = (const char*)value;
  if (!text || !*text) return;
  NuvWidget* w = searched_by(q);
  if (!w) return;
  searched_something = true;
  bool fails;
  int64_t from = last_step.resume_from(*w, text, search_loc, fails);
  move_cursor_far(*w, at_offset(*w, from));
  if (fails) {   // the pattern is remembered as a search would
    strncpy(NuvWidget::search_pattern, text, sizeof NuvWidget::search_pattern - 1);
    NuvWidget::search_pattern[sizeof NuvWidget::search_pattern - 1] = 0;
    kept_patterns::note(kept_patterns::kSearch, NuvWidget::search_pattern, w->is_secret());
  }
  bool found = !fails && w->do_forward_search(text);
  if (!found) move_cursor_far(*w, at_offset(*w, search_loc));
  if (w->search_state.stopped) last_step.forget();
  else last_step.found(*w, text, found ? (w->point - w->buf_start) - found_length(text) : -1);
  after_prompt_search(*w, found);
}

void bk_incremental_search(Query* q, void* value) {
  const char* text = (const char*)value;
  if (!text || !*text) return;
  NuvWidget* w = searched_by(q);
  if (!w) return;
  searched_something = true;
  move_cursor_far(*w, at_offset(*w, search_loc));
  after_prompt_search(*w, w->do_backward_search(text));
}

// ^N / Down and ^P / Up inside the prompt: the next or previous occurrence of its text.
void arrow_fun(NuvWidget* entry, int key) {
  bool forward = key == keys::kCtrlN || key == keys::kDown;
  if (!forward && key != keys::kCtrlP && key != keys::kUp) return;
  NuvWidget* w = entry ? searched_by((Query*)entry->user_data()) : nullptr;
  if (!w) return;
  searched_something = true;
  forget_last_step();
  char text[kMaxPromptText];
  if (!entry->value(text, sizeof text) || !*text) return;
  bool found = forward ? w->do_forward_search(text) : w->do_backward_search(text);
  if (found) {
    int64_t n = (int64_t)strlen(text);
    int64_t at = w->point - w->buf_start;
    search_loc = forward ? (at >= n ? at - n : 0) : at;
  }
  after_prompt_search(*w, found);
}

// Runs the prompt for a search: the callbacks live only while it waits.
char* search_prompt(NuvWidget& w, Query& q, const char* label, const char* initial, bool selected,
                    void (*change)(Query*, void*)) {
  if (n_waiting >= kMaxWaiting || q.is_waiting()) return nullptr;
  Fl_Widget_Tracker pane(&w);
  waiting[n_waiting++] = {&q, &pane};
  void (*old_cb)(Query*, void*) = q.callback;
  void (*old_history)(NuvWidget*, int) = q.history_cb;
  q.callback = change;
  if (change) q.history_cb = arrow_fun;
  Fl_Widget_Tracker prompt(&q);
  char* answer = q.show(label, change ? kQueryIncremental : kQueryText, nullptr, initial, selected,
                        false, nullptr, nullptr, false);
  if (prompt.exists()) {
    q.callback = old_cb;
    q.history_cb = old_history;
  }
  for (int i = n_waiting - 1; i >= 0; i--) {
    if (waiting[i].pane == &pane) {
      for (int j = i; j + 1 < n_waiting; j++) waiting[j] = waiting[j + 1];
      n_waiting--;
      break;
    }
  }
  if (!pane.exists()) return nullptr;
  w.take_focus();
  return answer;
}

// The text a recorded step keeps: the prompt's answer buffer is reused by the next prompt.
void record_text(NuvWidget& w, NuvWidget::Command op, const char* text) {
  if (w.dispatch->last_step.op == op)
    w.dispatch->last_step.set(op, w.dispatch->last_step.numarg, text);
}

void show_found(NuvWidget& w, unsigned char* from, unsigned char* to) {
  w.hl_start = from;
  w.hl_end = to;
  w.dispatch->highlight_age = 1;
  w.h_scroll = 0;
  w.col_stale = 1;
  w.drawing.follow_cursor = true;
  w.redraw();
}

// How many bytes an occurrence of `text` covers: the any-non-ASCII pattern matches one.
int64_t found_length(const char* text) {
  if ((unsigned char)text[0] == NuvWidget::kAnyNonAscii && !text[1]) return 1;
  return (int64_t)strlen(text);
}

// The answer of a prompt that searched while it was open: success only if its last search
// found the text.
bool prompt_search_result(NuvWidget& w, const char* text) {
  if (!*text || !last_found) {
    w.message(*text && w.search_state.stopped ? "Search stopped" : "Search Fails");
    return false;
  }
  if (search_options.highlight_all_found) w.highlight_string((unsigned char*)text);
  return true;
}

}  // namespace

// ---- long searches: events answered between chunks

namespace {

bool long_search(BufferView& v, double done) {
  return long_work_step(v, done, LongWorkKind::kSearch);
}

struct LongSearchHookSetter {
  LongSearchHookSetter() { LongSearch::hook = long_search; }
} long_search_hook_setter;

}  // namespace

// ---- searching from the cursor

bool NuvWidget::do_forward_search(const char* text) {
  if (!text || !*text) return true;
  unsigned char* start = point;
  bool flag = prev_was_forward;
  int64_t n = (int64_t)strlen(text);
  if (prev_was_forward) {
    prev_was_forward = false;
    // After a backward search the cursor is at the occurrence's start: step over it.
    move_point_to(point + n <= buf_end ? point + n : buf_end);
  }
  if (!forward_search(text, true)) {
    move_cursor_far(*this, start);
    prev_was_forward = flag;
    return false;
  }
  int64_t len = found_length(text);
  show_found(*this, point - len, point);
  return true;
}

bool NuvWidget::do_backward_search(const char* text) {
  if (!text || !*text) return true;
  unsigned char* start = point;
  bool flag = prev_was_forward;
  int64_t n = (int64_t)strlen(text);
  if (!prev_was_forward) {
    prev_was_forward = true;
    move_point_to(point - n >= buf_start ? point - n : buf_start);
  }
  if (!backward_search(text)) {
    move_cursor_far(*this, start);
    prev_was_forward = flag;
    return false;
  }
  int64_t len = found_length(text);
  show_found(*this, point, point + len <= buf_end ? point + len : buf_end);
  return true;
}

// ---- the incremental commands

bool NuvWidget::forward_search_cmd(int, void* arg) {
  search_state.search_case_sensitive = search_options.case_sensitive;
  if (is_text_arg(arg)) return do_forward_search((const char*)arg);
  Query* q = prompt_of(this);
  if (!q) return false;
  Command op = dispatch->last_step.op;
  search_loc = point - buf_start;
  searched_something = false;
  last_found = false;
  prev_was_forward = false;
  forget_last_step();
  int key = (int)(intptr_t)arg;
  bool typed = keys::types_itself(key);
  if (typed) {
    // The key that followed ^S starts the text and is searched at once; a character with no
    // one-byte code is searched as the prompt keeps it, as its UTF-8.
    char first[64] = {(char)key, 0};   // the search stores it in search_pattern
    if (key == keys::kTypedText) {
      const std::string& t = dispatch->typed_text;
      int n = t.size() < sizeof first ? utf2iso((const unsigned char*)t.data(),
                                                (unsigned char*)first, (int)t.size())
                                      : 0;
      first[n] = 0;
    }
    searched_something = true;
    bool found = do_forward_search(first);
    if (!search_state.stopped)
      last_step.found(*this, first, found ? (point - buf_start) - found_length(first) : -1);
    after_prompt_search(*this, found);
  }
  char initial[sizeof search_pattern];
  memcpy(initial, search_pattern, sizeof initial);
  char* t = search_prompt(*this, *q, "Incremental Search:", initial, !typed, incremental_search);
  if (!t) {
    message("Search Aborted");
    return false;
  }
  record_text(*this, op, t);
  do_save_state = true;
  if (searched_something) return prompt_search_result(*this, t);
  if (!forward_search(t, true)) {
    message(search_state.stopped ? "Search stopped" : "Search Fails");
    return false;
  }
  int64_t len = found_length(t);
  if (search_options.highlight_all_found) highlight_string((unsigned char*)t);
  show_found(*this, point - len, point);
  return true;
}

bool NuvWidget::default_search(int numarg, void* arg) {
  return forward_search_cmd(numarg, arg);
}

bool NuvWidget::backward_search_cmd(int, void* arg) {
  search_state.search_case_sensitive = search_options.case_sensitive;
  if (is_text_arg(arg)) return do_backward_search((const char*)arg);
  Query* q = prompt_of(this);
  if (!q) return false;
  Command op = dispatch->last_step.op;
  search_loc = point - buf_start;
  searched_something = false;
  last_found = false;
  prev_was_forward = true;
  char initial[sizeof search_pattern];
  memcpy(initial, search_pattern, sizeof initial);
  char* t = search_prompt(*this, *q, "Backward Search:", initial, true, bk_incremental_search);
  if (!t) {
    message("Search Aborted");
    return false;
  }
  record_text(*this, op, t);
  do_save_state = true;
  if (searched_something) return prompt_search_result(*this, t);
  if (!*t || !backward_search(t)) {
    message(*t && search_state.stopped ? "Search stopped" : "Search Fails");
    return false;
  }
  int64_t len = found_length(t);
  show_found(*this, point, point + len <= buf_end ? point + len : buf_end);
  return true;
}

// ---- regular expressions

namespace {

bool regexp_search(NuvWidget& w, void* arg, bool forward) {
  const char* text = nullptr;
  bool prompted = false;
  NuvWidget::Command op = w.dispatch->last_step.op;
  if (NuvWidget::is_text_arg(arg)) {
    text = (const char*)arg;
  } else {
    Query* q = prompt_of(&w);
    if (!q) return false;
    char initial[sizeof NuvWidget::regexp_pattern];
    memcpy(initial, NuvWidget::regexp_pattern, sizeof initial);
    text = search_prompt(w, *q, forward ? "Forward Regexpr Search:" : "Backward Regexpr Search:",
                         initial, true, nullptr);
    if (!text) {
      w.message("Search Aborted");
      return false;
    }
    prompted = true;
    record_text(w, op, text);
  }
  unsigned char* other = nullptr;
  const char* err = forward ? w.forward_re_search(text, other) : w.backward_re_search(text, other);
  if (err) {
    w.message("%s", err);
    return false;
  }
  if (prompted) NuvWidget::do_save_state = true;
  if (forward) show_found(w, other, w.point);
  else show_found(w, w.point, other);
  return true;
}

}  // namespace

bool NuvWidget::forward_regexp_search(int, void* arg) { return regexp_search(*this, arg, true); }

bool NuvWidget::backward_regexp_search(int, void* arg) { return regexp_search(*this, arg, false); }

// The emoji searches: the next or previous emoji code from the cursor.
bool NuvWidget::forward_search_emoji(int numarg, void* arg) {
  for (unsigned char* p = point + 1; p < buf_end; p++) {
    if (*p >= 0x80 && *p <= 0x9F && !raw_len_at(p)) {
      move_cursor_far(*this, p);
      return true;
    }
  }
  message("No emoji found.");
  return false;
}

bool NuvWidget::backward_search_emoji(int numarg, void* arg) {
  for (unsigned char* p = point - 1; p >= buf_start; p--) {
    if (*p >= 0x80 && *p <= 0x9F && !raw_len_at(p)) {
      move_cursor_far(*this, p);
      return true;
    }
  }
  message("No emoji found.");
  return false;
}
