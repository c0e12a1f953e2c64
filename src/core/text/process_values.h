#pragma once

// Set from the command line (-b, -de): the process keeps apart from a normal one, with its own
// port, startup file and undo directory.
extern bool _debug_mode;
