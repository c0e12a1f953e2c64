#pragma once
#include <cstdint>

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
// next command clears. The submode values are NuvWidget::Submode.
struct DispatchState {
  int submode = 0;                          // kSubmodeNormal
  int numarg = 1;
  bool numarg_typed = false;
  int octal_code = 0;
  int octal_digits = -1;
  NuvMap* current_keymap = nullptr;
  char prefix_text[32] = "";
  bool explaining_key = false;              // the next keys are explained, not run
  bool key_display = false;                 // the keys explained are shown over the pane
  OwnedStep last_step;
  Command previous_command = nullptr;
  bool recording_macro = false;
  bool running_macro = false;               // exec-macro replays
  bool ignore_next_key = false;
  bool keep_selection = false;              // the shown selection survives the next command
  int highlight_age = -1;                   // >0 kept one more command, 0 cleared after it, -1 none
  unsigned char kill_append = 0;            // set by the kill-line commands, cleared by any other
  // edit_count when the last checkpoint was written; edit_count itself is never reset here,
  // since the yank cycle compares it.
  int checkpoint_edits = 0;
};
