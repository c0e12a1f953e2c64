#pragma once
#include <deque>

#include "commands/dispatch_state.h"   // OwnedStep

// The one keyboard macro of the editor: the steps the dispatcher records while it is learned,
// or those of a loaded macro file, replayed by exec-macro (commands/macro_commands.cpp). It
// holds as many steps as memory allows; a step, once stored, never moves.
class Macro {
public:
  int length() const { return length_; }
  const CommandStep& step(int i) const { return steps_[i]; }
  void clear();
  bool append(const CommandStep& s);           // false: out of memory (nothing added)
  bool assign(const CommandStep* s, int n);    // false: out of memory (the macro left empty)
  // Runs of the same command become one step where that gives the same edit.
  void compact();
  // A step was learned in a ciphered buffer: its texts are never written in plain.
  bool secret() const { return secret_; }
  void mark_secret() { secret_ = true; }

private:
  bool room(int steps);                        // false: out of memory
  std::deque<OwnedStep> steps_;
  int length_ = 0;
  bool secret_ = false;
};
