#pragma once

class NuvWidget;

// A command is a member operation (numarg, arg). Without a bound text, numarg is the numeric
// argument and arg the key code as a pointer (below 369); with one, numarg is the key code
// and arg the zero-terminated text.
typedef bool (NuvWidget::*Command)(int numarg, void* arg);
// What the dispatcher does around a command, read from the command's row. Without a flag it
// closes the line gap, records the command for repeat and macros, and ends the one-command
// states that the flags below keep.
enum CommandFlag : unsigned {
  // Reads the text only near the cursor, stepping over the gap after the line typed in: it
  // runs with that gap open (core/text/line_gap.cpp).
  kKeepsLineGap = 1u << 0,
  // Only prepares the next key, or records the steps it makes itself.
  kNotRecorded = 1u << 1,
  kKeepsYankCycle = 1u << 2,                // yank-previous goes on with the yank before it
  kKeepsCompletionCycle = 1u << 3,          // expand-alias goes on with the candidates
  kKeepsNumarg = 1u << 4,                   // the numeric argument serves the next key
  kKeepsKillAppend = 1u << 5,               // a kill after this one joins its record
  kKeepsFoundHighlight = 1u << 6,           // the matches of the last search stay shown
  // With a bound text, the count is the text's length rather than the key.
  kCountsTextLength = 1u << 7,
  // The slot's argument is a keymap, not a text: the prefix keys.
  kArgIsKeymap = 1u << 8,
};
struct KeyCommand {
  const char* name;
  Command op;                               // null only in rows kept for the manual
  const char* help;                         // HTML; null for a command not built yet
  unsigned flags = 0;                       // CommandFlag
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
