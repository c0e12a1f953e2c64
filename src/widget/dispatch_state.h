#pragma once
#include <cstdint>

class NuvWidget;

// A command is a member operation (numarg, arg). Without a bound text, numarg is the numeric
// argument and arg the key code as a pointer (below 369); with one, numarg is the key code
// and arg the zero-terminated text.
typedef bool (NuvWidget::*Command)(int numarg, void* arg);
struct KeyCommand {
  const char* name;
  Command op;                               // null only in rows kept for the manual
  const char* help;                         // HTML; null for a command not built yet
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

// Editing options of the whole process, filled from the start-up file.
struct EditOptions {
  int checkpoint_interval = 0;              // edits between checkpoint files, 0 off
  bool strict_accent_check = true;
};
extern EditOptions edit_options;
