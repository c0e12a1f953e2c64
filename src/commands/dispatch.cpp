/*
 * Turns each key into a command call for one pane. key_to_command first routes the key by submode
 * (query-replace, octal entry, numeric argument, prefix). It then looks the key up in the current
 * keymap, stores the call in dispatch->last_step and runs it, and after_command resets the
 * per-command state. Macros are lists of OwnedStep, each holding its own copy of any text
 * argument; record_macro_step appends last_step to the one static macro and ends learning on any
 * failure. Editing commands pass through can_edit_here and open_command_block before changing the
 * buffer.
 */
#include <FL/Fl.H>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <new>

#include "commands/dispatch_state.h"
#include "commands/long_work.h"
#include "commands/keymap.h"
#include "commands/macro.h"
#include "commands/spelling_state.h"
#include "widget/session_state.h"
#include "core/modes/nuv_mode.h"
#include "core/search/string_search.h"
#include "core/spelling/word_list.h"
#include "widget/gap_guard.h"

// Static, so every NuvWidget records into and replays from the same step list.
Macro NuvWidget::macro;

namespace {

// Keeps repeated multipliers from overflowing int: 1, 4, 16, … stops growing at kMaxNumarg.
int saturated(int64_t n) { return n > NuvWidget::kMaxNumarg ? NuvWidget::kMaxNumarg : (int)n; }

}  // namespace

// ---- recorded steps

bool OwnedStep::set(Command new_op, int new_numarg, const void* new_arg) {
  // Copied before the old text goes: the new argument may be that very text.
  void* copy = const_cast<void*>(new_arg);
  // Only a text argument is copied; a key code made by key_arg stays the pointer value itself.
  if (NuvWidget::is_text_arg(new_arg)) {
    size_t n = strlen((const char*)new_arg);
    // A failed allocation returns false and leaves the step cleared, never holding the previous
    // text.
    char* t = new (std::nothrow) char[n + 1];
    if (!t) {
      clear();
      return false;
    }
    memcpy(t, new_arg, n + 1);
    copy = t;
  }
  clear();
  op = new_op;
  numarg = new_numarg;
  arg = copy;
  return true;
}

void OwnedStep::clear() {
  // Only text arguments were allocated by set, so only they are freed; a key code is not memory.
  if (NuvWidget::is_text_arg(arg)) delete[] (char*)arg;
  op = nullptr;
  numarg = 0;
  arg = nullptr;
}

void Macro::clear() {
  steps_.clear();
  length_ = 0;
  secret_ = false;
}

// Grows steps_ to at least n entries and turns an allocation failure into false instead of an
// exception.
bool Macro::room(int n) {
  try {
    while ((int)steps_.size() < n) steps_.emplace_back();
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool Macro::append(const CommandStep& s) {
  // The INT32_MAX test stops length_ + 1 from overflowing before room is asked for it.
  if (length_ == INT32_MAX || !room(length_ + 1) || !steps_[length_].set(s.op, s.numarg, s.arg))
    return false;
  length_++;
  return true;
}

bool Macro::assign(const CommandStep* s, int n) {
  clear();
  if (!room(n)) return false;
  // The results of set are not checked: a step whose copy failed stays cleared, with a null op.
  for (int i = 0; i < n; i++) steps_[i].set(s[i].op, s[i].numarg, s[i].arg);
  length_ = n;
  return true;
}

void NuvWidget::end_macro_learning(const char* why) {
  // Learning stops and the partly learned macro is thrown away, not kept.
  message("%s", why);
  dispatch->recording_macro = false;
  macro.clear();
}

// A learned macro holds as many steps as memory allows.
bool NuvWidget::record_macro_step() {
  // A step with no op, never set or cleared by a failed set, counts as a failure too.
  if (!dispatch->last_step.op || !macro.append(dispatch->last_step)) {
    end_macro_learning("Error during macro collection");
    return false;
  }
  // One step recorded in a secret buffer marks the whole macro secret.
  if (is_secret()) macro.mark_secret();
  return true;
}

// ---- the editing preamble

bool NuvWidget::refused_read_only() {
  if (!read_only) return false;
  const char* keys = function_to_key(keymap(), &NuvWidget::toggle_read_only, nullptr);
  // Only the first binding of the comma-separated list is named: "F3,Esc-r" gives "F3".
  std::string key = keys ? std::string(keys, strcspn(keys, ",")) : "";
  if (key.empty() || key.find('&') != std::string::npos)   // an HTML name says nothing here
    message("Read-only buffer: toggle-read-only makes it writable");
  else
    message("Read-only buffer: %s (toggle-read-only) makes it writable", key.c_str());
  return true;
}

bool NuvWidget::can_edit_here() {
  if (refused_read_only() || refused_busy()) return false;
  return !(*point == '\n' && *attr_point == 1);   // a comparison filler line
}

void NuvWidget::open_command_block(bool selection) {
  // The undo block starts at the offset of point; with no_command_blocks no block is written.
  if (!no_command_blocks)
    undo_write_block(kUndoCommand, (int)(point - buf_start), nullptr, 0, nullptr);
  if (selection && sel_shown) delete_selection();
}

bool NuvWidget::editing_preamble(bool selection) {
  if (!can_edit_here()) return false;
  open_command_block(selection);
  return true;
}

// ---- dispatch

NuvMap* NuvWidget::keymap() {
  // A set eff_mode wins over mode; without a mode keymap the monoline or default table serves.
  NuvMode* m = eff_mode ? eff_mode : mode;
  NuvMap* k = mode_keymap && m ? mode_keymap(m) : nullptr;
  if (!k) k = monoline ? mono_trans_table : default_trans_table;
  return k;
}

bool NuvWidget::prefix(int, void* arg) {
  int key = (int)(intptr_t)arg;
  // The key must still be bound to prefix here, because its arg is taken as the next keymap.
  if (!dispatch->current_keymap || is_text_arg(arg) || key < 0 || key >= keys::kNumKeys ||
      dispatch->current_keymap[key].op != &NuvWidget::prefix)
    return false;
  dispatch->submode = kSubmodePrefix;
  dispatch->current_keymap = (NuvMap*)dispatch->current_keymap[key].arg;
  snprintf(dispatch->prefix_text, sizeof dispatch->prefix_text, "%s",
           key == keys::kEsc ? "Esc-" : key_name[key]);
  message("%s", dispatch->prefix_text);
  return false;
}

bool NuvWidget::multiplier(int, void* arg) {
  int key = is_text_arg(arg) ? 0 : (int)(intptr_t)arg;
  // A digit 1–9 starts a typed argument; any other key bound here multiplies the count by four.
  if (key >= '1' && key <= '9') {
    dispatch->submode = kSubmodeNumarg;
    dispatch->numarg = key - '0';
  } else {
    dispatch->numarg = saturated((int64_t)dispatch->numarg * 4);
  }
  message("Esc-%d", dispatch->numarg);
  return false;
}

bool NuvWidget::unbound_command(int, void*) {
  message("Invalid Command");
  return false;
}

void NuvWidget::insert_octal_code(int key) {
  // Each digit shifts into the code: 1, 0, 1 gives 0101, which is 65; octal_digits of -1 means
  // none yet.
  if (key >= '0' && key <= '7') {
    dispatch->octal_code = dispatch->octal_code * 8 + (key - '0');
    dispatch->octal_digits = dispatch->octal_digits < 0 ? 1 : dispatch->octal_digits + 1;
    if (dispatch->octal_digits < 3) {
      message("Octal: %o", dispatch->octal_code);
      return;
    }
  }
  // A key before the third digit goes in as itself, and the digits typed so far are dropped.
  int code = dispatch->octal_digits >= 3 ? dispatch->octal_code : key;
  bool typed_text = dispatch->octal_digits < 3 && key == keys::kTypedText;
  int count = dispatch->numarg;
  dispatch->submode = kSubmodeNormal;
  dispatch->octal_code = 0;
  dispatch->octal_digits = -1;
  dispatch->numarg = 1;
  if (typed_text) {
    // A character with no one-byte code ends the entry as any other key does: it goes in.
    // The step is the character's own: the dispatcher's typed text is gone by a replay.
    std::string text = dispatch->typed_text;
    if (text.empty()) return;
    dispatch->last_step.set(&NuvWidget::insert_typed, count, text.c_str());
    if (insert_typed(count, (void*)text.c_str()) && dispatch->recording_macro)
      record_macro_step();
    redraw();
    return;
  }
  // A character is one byte: three octal digits reach 0777, and a key code above 255 is no
  // character (a code of 369 or more would even pass for a text).
  if (code > 0377) {
    if (key >= '0' && key <= '7') message("Octal code %o is above 377", code);
    else message("Key %s cannot be inserted", key_name[code]);
    return;
  }
  Command op = &NuvWidget::self_insert;
  // The step is set before the insertion runs, so repeat and macros replay this same byte count.
  dispatch->last_step.set(op, count, key_arg(code));
  if (dispatch->recording_macro) record_macro_step();
  self_insert(count, key_arg(code));
  redraw();
}

void NuvWidget::type_text(const char* text, int len) {
  // typed_text lives only during the key_handler call, which receives the code kTypedText.
  if (!text || len <= 0) return;
  dispatch->typed_text.assign(text, (size_t)len);
  // The handler may delete this pane, so nothing is touched after that.
  Fl_Widget_Tracker alive(this);
  if (key_handler) key_handler(this, keys::kTypedText);
  if (alive.deleted()) return;
  dispatch->typed_text.clear();
  redraw();
}

void NuvWidget::key_to_command(int key) {
  if (key < 0 || key >= keys::kNumKeys) return;
  // The command tables are built lazily, on the first key any pane receives.
  if (!default_trans_table) init_command_table();
  // A key is a point where events may run between the slices of a long travel of the gap.
  KeyTexts texts(buffer, !dispatch->explaining_key && (dispatch->submode == kSubmodeNormal ||
                                                       dispatch->submode == kSubmodePrefix),
                 gap_slice_events);
  // While explaining, the key is described rather than run, and the submode is left as it is.
  if (dispatch->explaining_key) {
    key_to_keycommand(key);
    return;
  }

  switch (dispatch->submode) {
    case kSubmodeQueryReplace:
      query_replace_key(key);
      return;
    case kSubmodeOctal:
      insert_octal_code(key);
      return;
    case kSubmodeNumarg:
      // Digits build the argument in base ten: Esc-1 then 2 gives 12, clamped by saturated.
      if (key >= '0' && key <= '9') {
        dispatch->numarg = saturated((int64_t)dispatch->numarg * 10 + (key - '0'));
        message("Esc-%d", dispatch->numarg);
        return;
      }
      // A non-digit ends the argument and is looked up normally, with numarg_typed telling the
      // command the count was typed.
      dispatch->submode = kSubmodeNormal;
      dispatch->numarg_typed = true;
      dispatch->current_keymap = keymap();
      break;
    case kSubmodePrefix:
      dispatch->submode = kSubmodeNormal;   // the key is looked up in the prefix's keymap
      message(nullptr);           // the prefix's own text has served
      break;
    default:
      dispatch->submode = kSubmodeNormal;
      dispatch->current_keymap = keymap();
  }
  // The key is swallowed only after the submode has been reset, so it leaves no state behind.
  if (dispatch->ignore_next_key) {
    dispatch->ignore_next_key = false;
    return;
  }
  if (!dispatch->current_keymap) return;

  dispatch->prefix_text[0] = 0;
  age_message();
  do_save_state = false;
  Command op = dispatch->current_keymap[key].op;
  void* arg = dispatch->current_keymap[key].arg;
  // An empty entry becomes unbound_command, so the call below never goes through a null member
  // pointer.
  if (!op) op = &NuvWidget::unbound_command;
  const unsigned flags = command_flags(op);
  texts.command_is(flags & kKeepsLineGap);

  if (!(flags & kKeepsYankCycle)) end_yank_cycle();
  // The next command and its count go along, so a completion undone by a single rubout is not
  // counted as used.
  if (!(flags & kKeepsCompletionCycle)) end_completion_cycle(op, dispatch->numarg);

  // A prefix entry's arg is a keymap, never text, so it is not passed as a string.
  bool with_text = arg && !(flags & kArgIsKeymap);
  // For these commands the count is the text's length: an arg of "abc" runs with 3.
  bool counts_text = with_text && (flags & kCountsTextLength);
  if (!(flags & kNotRecorded)) {
    if (counts_text)
      dispatch->last_step.set(op, (int)strlen((const char*)arg), arg);
    else if (with_text)
      dispatch->last_step.set(op, key, arg);
    else
      dispatch->last_step.set(op, dispatch->numarg, key_arg(key));
  }

  Fl_Widget_Tracker alive(this);
  bool result;
  commands_running++;
  texts.run_begins();
  if (counts_text)
    result = (this->*op)((int)strlen((const char*)arg), arg);
  else if (with_text)
    result = (this->*op)(key, arg);
  else
    result = (this->*op)(dispatch->numarg, key_arg(key));
  texts.run_ends();
  commands_running--;
  if (alive.deleted()) return;   // the command closed its own pane
  after_command(op, flags, result);
}

void NuvWidget::after_command(Command op, unsigned flags, bool result) {
  dispatch->previous_command = op;
  // do_save_state was cleared before the command, so state is saved only when the command asked
  // for it.
  if (do_save_state && !monoline) {
    TextBuffer::make_all_whole();
    save_state_in_background();
  }
  // The language is guessed again only when guess_due says enough edits have passed; the message
  // names the list then loaded.
  if (edit && mode && mode->language_recheck && spelling && spell_state->guess_due(edit_count)) {
    if (infer_language()) {
      const bool alt = spell_state->use_alt();
      WordList* l = load_word_list(alt ? mode->alt_dictionary : mode->main_dictionary,
                                   alt ? kAltList : kMainList);
      if (l && l->language < kNumLanguages) message("Main language switched to %s", lang_name[l->language]);
    }
  }

  if (dispatch->recording_macro && !(flags & kNotRecorded)) {
    // A recorded command that returned false ends learning rather than storing a step that failed.
    if (result) record_macro_step();
    else end_macro_learning("Error during macro collection");
  }

  if (!(flags & kKeepsNumarg)) dispatch->numarg = 1;
  if (!(flags & kKeepsKillAppend)) dispatch->kill_append = 0;

  // keep_selection lasts one command; otherwise the selection is hidden after every command.
  if (dispatch->keep_selection) dispatch->keep_selection = false;
  else sel_shown = 0;
  if (monoline && !sel_shown) sel_start = sel_end = nullptr;

  // highlight_age counts down: a positive value spares the highlight one more command, 0 clears it
  // and sets -1.
  if (dispatch->highlight_age > 0) {
    dispatch->highlight_age = 0;
  } else if (dispatch->highlight_age == 0) {
    if (search_options.highlight_all_found && !(flags & kKeepsFoundHighlight))
      highlight_string(nullptr);
    dispatch->highlight_age = -1;
    hl_start = hl_end = nullptr;
  }
  search_state.search_case_sensitive = true;
  drawing.follow_cursor = true;
  dispatch->numarg_typed = false;

  // The checkpoint counts edits from the last one written: a failed one is tried again.
  if (edit_options.checkpoint_interval >= 1 && !monoline) {
    // If edit_count ever falls below the base, the base follows it. With an interval of 50, a
    // checkpoint is due once 50 edits have passed since the last one written.
    if (edit_count < dispatch->checkpoint_edits) dispatch->checkpoint_edits = edit_count;
    if (edit_count - dispatch->checkpoint_edits >= edit_options.checkpoint_interval &&
        auto_save_file())   // written across the gap: typing keeps it
      dispatch->checkpoint_edits = edit_count;
  }
  redraw();
}
