#pragma once
#include "commands/dispatch_state.h"
#include "widget/nuv_widget.h"

// The command row and keymap slot: core/modes/command_types.h; the recorded step and the
// dispatcher's state: commands/dispatch_state.h.

// The built-in binding texts, one binding a line: "<keys> <command>" with an optional
// "(argument)". Ordinary editing, the comparison panes and the one-line entry fields.
extern const char fundamental_keymap[];
extern const char diff_keymap[];
extern const char mono_keymap[];
