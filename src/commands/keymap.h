#pragma once
#include "widget/nuv_widget.h"

// The command row, keymap slot and recorded step: commands/dispatch.h.

// The built-in binding texts, one binding a line: "<keys> <command>" with an optional
// "(argument)". Ordinary editing, the comparison panes and the one-line entry fields.
extern const char fundamental_keymap[];
extern const char diff_keymap[];
extern const char mono_keymap[];
