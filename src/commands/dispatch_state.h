#pragma once
#include <cstdint>
#include <string>

#include "core/modes/command_types.h"
#include "core/modes/option_values.h"   // EditOptions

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

// What the dispatcher keeps of one pane between keys: the numeric argument being typed, the
// prefix or octal code under way, the last command (repeat, macros) and the flags that the
// next command clears. The submode values are NuvWidget::Submode. The dispatcher
// (commands/dispatch.cpp) sets and reads every field; the commands named beside a field are
// the others that touch it, the widget asks the rest through NuvWidget's small interface
// (commands/command_states.cpp).
struct DispatchState {
  int submode = 0;                          // kSubmodeNormal; also query-replace, explain-key
  int numarg = 1;                           // read by exec-macro
  bool numarg_typed = false;                // read by the movements (goto-line)
  int octal_code = 0;                       // with octal_digits: ended by insert-octal
  int octal_digits = -1;
  NuvMap* current_keymap = nullptr;         // also explain-key's walk through the keymaps
  char prefix_text[32] = "";                // also explain-key
  // The UTF-8 of the character the key code kTypedText stands for, while that code is
  // dispatched: set by type_text, read by self-insert, insert-octal and the searches.
  std::string typed_text;
  bool explaining_key = false;              // the next keys are explained, not run: explain-key
  bool key_display = false;                 // the keys explained are shown over the pane: likewise
  // The last command: set by the dispatcher and by the commands that record steps of their
  // own (searches, query-replace, completion, typing aids); read by repeat and the macros.
  OwnedStep last_step;
  Command previous_command = nullptr;       // read by self-insert (a run of typed keys)
  // Set by start- and stop-macro-learn; read by the commands that record their own steps.
  bool recording_macro = false;
  bool running_macro = false;               // exec-macro replays: read by the paragraph commands
  bool ignore_next_key = false;             // set by save-macro's prompt
  bool keep_selection = false;              // the selection survives the next command: movements
  // >0 kept one more command, 0 cleared after it, -1 none: set by the searches and
  // query-replace.
  int highlight_age = -1;
  unsigned char kill_append = 0;            // set by the kill-line commands, cleared by any other
  // edit_count when the last checkpoint was written; edit_count itself is never reset here,
  // since the yank cycle compares it.
  int checkpoint_edits = 0;
};
