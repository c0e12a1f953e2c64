#pragma once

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
