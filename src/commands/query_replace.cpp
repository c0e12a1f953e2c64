#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "commands/dispatch_state.h"
#include "commands/query_replace_state.h"
#include "commands/text_scan.h"
#include "core/search/kept_patterns.h"
#include "core/search/regex.h"
#include "core/text/raw_ranges.h"
#include "prompt/query.h"
#include "widget/key_codes.h"
#include "widget/nuv_widget.h"
#include "widget/pane_window.h"

// query-replace: two prompts (or one "/from/to/" answer), then an answer loop in which the
// dispatcher hands every key here; replace-char and replace-string, the typing aids that
// rewrite the text before the cursor.

void QueryReplaceState::keep_combined_form(bool secret) {
  char(&find_pattern)[256] = ReplaceTexts::find_pattern;
  const char(&repl_pattern)[256] = ReplaceTexts::repl_pattern;
  char form[sizeof find_pattern + sizeof repl_pattern + 3];
  int n = snprintf(form, sizeof form, "%c%s%c%s%c", repsep_, find_pattern, repsep_, repl_pattern,
                   repsep_);
  if (n > 0 && (size_t)n < sizeof find_pattern) {
    memcpy(find_pattern, form, (size_t)n + 1);
    kept_patterns::note(kept_patterns::kFind, find_pattern, secret);
  }
  combined_ = false;
}

namespace {

const char kFullPrompt[] =
    "Skip: SP   Change: CR   Repl-all: ^R   Undo: ^U, ^-   Exit: ^G   Repl-last: ^L";
const char kTooLong[] = "Text too long: 255 characters at most";
const char kMoved[] = "The occurrence changed meanwhile: searched again";
const char kStopped[] = "Search stopped: pattern too costly";

bool undo_key(int key) {
  return key == keys::kCtrlU || key == keys::kCtrlUnderscore || key == keys::kCtrlMinus;
}

// Copies a prompt answer into a pattern buffer; false when it does not fit: a cut pattern or
// replacement would change other text than the one asked for.
bool copy_pattern(char (&to)[256], const char* from, size_t n) {
  if (n >= sizeof to) return false;
  memcpy(to, from, n);
  to[n] = 0;
  return true;
}

// The "/from/to/" form: the separator first and last, three times in all.
bool split_combined(const char* a, const char*& find, size_t& find_len, const char*& repl,
                    size_t& repl_len) {
  char sep = a[0];
  if (sep != '/' && sep != '|') return false;
  size_t n = strlen(a);
  if (n < 3 || a[n - 1] != sep) return false;
  const char* second = nullptr;
  int count = 0;
  for (size_t i = 0; i < n; i++) {
    if (a[i] != sep) continue;
    if (++count == 2) second = a + i;
  }
  if (count != 3) return false;
  find = a + 1;
  find_len = (size_t)(second - find);
  repl = second + 1;
  repl_len = (size_t)(a + n - 1 - repl);
  return true;
}

}  // namespace

// ---- the occurrence on offer

bool NuvWidget::qr_find_next(bool remember) {
  const char* find_pattern = ReplaceTexts::find_pattern;
  const char* repl_pattern = ReplaceTexts::repl_pattern;
  replace_state->forget_occurrence();
  int64_t len = 0;
  if (replace_state->regexp()) {
    int match_length = 0, result_length = 0;
    if (!forw_re_sub(find_pattern, repl_pattern, replace_state->expansion(),
                     QueryReplaceState::kExpansionSize, match_length, result_length,
                     replace_state->raw_flags()))
      return false;
    len = match_length;
  } else {
    if (!forward_search(find_pattern, remember)) return false;
    len = (int64_t)strlen(find_pattern);
  }
  QueryReplaceState::Occurrence o;
  o.end = point - buf_start;
  o.start = o.end - len;
  o.length = length();
  o.hash = line_hash_of(point - len, point, false);
  o.edits = edit_count;
  replace_state->offer(o);
  hl_start = point - len;
  hl_end = point;
  dispatch->highlight_age = 1;
  drawing.follow_cursor = true;
  redraw();
  return true;
}

bool NuvWidget::qr_replace_current() {
  const QueryReplaceState::Occurrence& o = replace_state->occurrence();
  // Only the occurrence offered, untouched: no edit of the buffer by any view, the cursor
  // where the search left it (a click moves it), the same bytes.
  bool intact = o.start >= 0 && o.edits == edit_count && o.length == length() &&
                point - buf_start == o.end &&
                line_hash_of(buf_start + o.start, buf_start + o.end, false) == o.hash;
  if (!intact || !can_edit_here()) return false;
  const char* text = replace_state->replacement();
  int64_t n = o.end - o.start;
  open_command_block(false);
  move_point_to(buf_start + o.start);
  if (!delete_char((int)n)) return false;
  int len = (int)strlen(text);
  const std::string ended = line_ends_for(*this, point, (const unsigned char*)text, (size_t)len);
  if (*text && !insert_string((const unsigned char*)ended.data(), (int)ended.size())) return false;
  // Where each byte of the replacement went: after the CRs put before its newlines.
  std::vector<int> to(len + 1, 0);
  for (int i = 0, crs = 0; i <= len; i++) {
    to[i] = i + crs;
    if (i < len && ended.size() != (size_t)len && text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
      crs++;
  }
  // The replacement's characters with no one-byte code stay characters, not their bytes.
  RawRanges kept;
  if (replace_state->regexp()) {
    for (int i = 0; i < len; i++)
      if (replace_state->raw_at(i)) kept.add(to[i], 1);
  } else if (!octal) {
    for (int i = 0; i < len;) {
      int k = typed_sequence_len((const unsigned char*)text + i, len - i);
      if (k > 1) kept.add(to[i], to[i + k] - to[i]);
      i += k;
    }
  }
  mark_raw(point - buf_start - (int64_t)ended.size(), (int)ended.size(), kept);
  replace_state->forget_occurrence();
  replace_state->replaced();
  col_stale = 1;
  return true;
}

// True when the last search for an occurrence gave up on a costly line rather than finding
// none: the occurrences after it were never looked at.
static bool search_stopped(bool regexp) { return regexp && re_work_ran_out(); }

void NuvWidget::qr_finish() {
  bool stopped = search_stopped(replace_state->regexp());
  dispatch->submode = kSubmodeNormal;
  replace_state->finish();
  const int count = replace_state->count();
  if (stopped)
    message("%d occurrence%s replaced; %s", count, count >= 2 ? "s" : "", kStopped);
  else
    message("%d occurrence%s replaced", count, count >= 2 ? "s" : "");
  hl_start = hl_end = nullptr;
  dispatch->highlight_age = -1;
  if (replace_state->combined()) replace_state->keep_combined_form(is_secret());
  redraw();
}

bool NuvWidget::qr_undo_last() {
  if (!replace_state->take_back()) return false;
  bool file_event = false;
  undo_block(file_event);
  // The occurrence on offer was found in the text before the undo.
  replace_state->forget_occurrence();
  hl_start = hl_end = nullptr;
  dispatch->highlight_age = -1;
  col_stale = 1;
  drawing.follow_cursor = true;
  redraw();
  return true;
}

// No further occurrence on offer: the loop ends there, so that the next keys are the user's
// own again, and says how many were replaced.
void NuvWidget::qr_no_more() { qr_finish(); }

void NuvWidget::query_replace_key(int key) {
  if (replace_state->state() != 1) {
    qr_finish();
    return;
  }
  switch (key) {
    case ' ':
      break;
    case keys::kReturn:
    case keys::kCtrlL:
    case keys::kCtrlR:
      if (!can_edit_here()) {
        qr_finish();
        return;
      }
      if (!qr_replace_current()) {
        // A stale occurrence is never replaced: the next one from the cursor is offered.
        message("%s", kMoved);
        if (!qr_find_next(true)) qr_no_more();
        return;
      }
      if (key == keys::kCtrlL) {
        qr_finish();
        return;
      }
      if (key == keys::kCtrlR) {
        while (qr_find_next(true) && qr_replace_current()) {
        }
        qr_finish();
        return;
      }
      break;
    case keys::kCtrlG:
      qr_finish();
      return;
    default:
      if (undo_key(key)) qr_undo_last();
      return;
  }
  if (!qr_find_next(true)) qr_no_more();
}

bool NuvWidget::query_replace(int, void* arg) {
  char(&find_pattern)[256] = ReplaceTexts::find_pattern;
  char(&repl_pattern)[256] = ReplaceTexts::repl_pattern;
  if (monoline || !edit || !edit->is_editor() || !edit->prompt() || refused_read_only()) return false;
  Query* q = edit->prompt();
  replace_state->prepare(is_text_arg(arg));
  char initial[sizeof find_pattern];
  memcpy(initial, find_pattern, sizeof initial);
  const char* a = q->show(replace_state->regexp() ? "Regexpr:" : "Search:", kQueryText, nullptr,
                          initial, false, false, nullptr, nullptr, false);
  if (!a) {
    replace_state->cancel();
    return false;
  }
  const char *find, *repl;
  size_t find_len, repl_len;
  if (split_combined(a, find, find_len, repl, repl_len)) {
    if (!copy_pattern(find_pattern, find, find_len) || !copy_pattern(repl_pattern, repl, repl_len)) {
      message("%s", kTooLong);
      replace_state->cancel();
      return false;
    }
    kept_patterns::note(kept_patterns::kFind, find_pattern, is_secret());
    kept_patterns::note(kept_patterns::kReplace, repl_pattern, is_secret());
    replace_state->set_combined(a[0]);
  } else {
    if (!copy_pattern(find_pattern, a, strlen(a))) {
      message("%s", kTooLong);
      replace_state->cancel();
      return false;
    }
    kept_patterns::note(kept_patterns::kFind, find_pattern, is_secret());
    memcpy(initial, repl_pattern, sizeof initial);
    const char* r = q->show("Replace by:", kQueryText, nullptr, initial, false, false, nullptr,
                            nullptr, false);
    if (!r) {
      replace_state->cancel();
      return false;
    }
    if (!copy_pattern(repl_pattern, r, strlen(r))) {
      message("%s", kTooLong);
      replace_state->cancel();
      return false;
    }
    kept_patterns::note(kept_patterns::kReplace, repl_pattern, is_secret());
  }
  if (replace_state->regexp()) {
    // A bad expression says why rather than "Search Fails". An empty one would be the code
    // compiled last, which may be a pattern the editor matched for itself.
    const char* err = *find_pattern ? my_re_comp(find_pattern) : "No previous regular expression";
    if (*find_pattern) note_user_regexp(err ? "" : find_pattern);
    if (err) {
      message("%s", err);
      replace_state->cancel();
      return false;
    }
    search_state.re_resume_tail = -1;   // an empty match at the cursor counts
  }
  replace_state->start_count();
  if (!qr_find_next(false)) {
    message("%s", search_stopped(replace_state->regexp()) ? kStopped : "Search Fails");
    replace_state->cancel();
    return false;
  }
  do_save_state = true;
  replace_state->loop_started();
  dispatch->submode = kSubmodeQueryReplace;
  message("%s", kFullPrompt);
  return true;
}

// ---- typing aids

namespace {

// The next double-quoted string of a replace-string argument (\" stands for a quote), copied
// into out; what lies outside quotes is skipped. False at the end of the text, or for a string
// without its closing quote or longer than out.
bool next_quoted(const char*& p, char (&out)[256], int& len) {
  while (*p && *p != '"') p++;
  if (!*p) return false;
  p++;
  len = 0;
  for (; *p && *p != '"'; p++) {
    if (*p == '\\' && p[1] == '"') p++;
    if (len >= (int)sizeof out - 1) return false;
    out[len++] = *p;
  }
  if (*p != '"') return false;
  p++;
  out[len] = 0;
  return true;
}

}  // namespace

// The key's own character, when no pair applies.
bool NuvWidget::replace_typed_key(int key) {
  if (clipboard_request) return false;   // a user command's paste is pending
  if (key < 0 || key > keys::kLastLatin1) return false;
  return self_insert(1, key_arg(key));
}

bool NuvWidget::replace_char(int numarg, void* arg) {
  if (!can_edit_here()) return false;
  const unsigned char* pairs = is_text_arg(arg) ? (const unsigned char*)arg : nullptr;
  int n = pairs ? (int)strlen((const char*)pairs) : 0;
  if (n >= 2 && point > buf_start) {
    for (int i = 0; i + 1 < n; i += 2) {
      if (pairs[i] != point[-1]) continue;
      unsigned char to = pairs[i + 1];
      if (dispatch->recording_macro) {
        bool ok =
            dispatch->last_step.set(&NuvWidget::backward_char, 1, key_arg(0)) && record_macro_step();
        ok = ok && dispatch->last_step.set(&NuvWidget::delete_char_cmd, 1, key_arg(0)) &&
             record_macro_step();
        dispatch->last_step.set(&NuvWidget::self_insert, 1, key_arg(to));
        (void)ok;   // a failed append has ended the learning and said so
      }
      open_command_block(false);
      move_point_to(point - 1);
      if (!delete_char(1) || !insert_string(&to, 1)) return false;
      correct_typo(0, false);
      if (after_paste_cb) after_paste_cb(this, 1, 1, to);
      return true;
    }
  }
  if (dispatch->recording_macro)
    dispatch->last_step.set(&NuvWidget::self_insert, 1, key_arg(numarg & 0xff));
  return replace_typed_key(numarg);
}

bool NuvWidget::replace_string(int numarg, void* arg) {
  if (!can_edit_here()) return false;
  const char* p = is_text_arg(arg) ? (const char*)arg : "";
  char from[256], to[256];
  int from_len = 0, to_len = 0;
  while (next_quoted(p, from, from_len)) {
    if (!next_quoted(p, to, to_len)) return false;   // a "from" without its "to"
    if (from_len > point - buf_start || memcmp(point - from_len, from, (size_t)from_len)) continue;
    if (dispatch->recording_macro) {
      bool ok = dispatch->last_step.set(&NuvWidget::backward_char, from_len, key_arg(0)) &&
                record_macro_step();
      ok = ok && dispatch->last_step.set(&NuvWidget::delete_char_cmd, -from_len, key_arg(0)) &&
           record_macro_step();
      dispatch->last_step.set(&NuvWidget::insert_string_cmd, to_len, to);
      (void)ok;
    }
    open_command_block(false);
    move_point_to(point - from_len);
    if (!delete_char(from_len)) return false;
    const std::string ended = line_ends_for(*this, point, (const unsigned char*)to, (size_t)to_len);
    if (to_len && !insert_string((const unsigned char*)ended.data(), (int)ended.size())) return false;
    correct_typo(0, false);
    if (after_paste_cb) after_paste_cb(this, 1, (int)ended.size(), 0);
    return true;
  }
  if (dispatch->recording_macro)
    dispatch->last_step.set(&NuvWidget::self_insert, 1, key_arg(numarg & 0xff));
  return replace_typed_key(numarg);
}
