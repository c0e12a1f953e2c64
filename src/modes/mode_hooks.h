#pragma once

// Connects the modes to the editing widget and the toolkit: the keymaps, fonts and commands a
// mode is built from, and the mode values the widget asks for. Once, before the startup file
// is read.
void install_mode_hooks();
