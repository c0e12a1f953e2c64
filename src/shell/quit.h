#pragma once

// The one shutdown routine. `window` is the editor window that asks the questions (may be
// null); `asked`: the question about modified buffers was answered already. Returns only when
// the user refuses to go on; otherwise the process exits, or is replaced by a new server when
// restarting.
void quit_nuvkd(bool restart, void* window, bool no_questions, bool asked = false);
// The quit without questions from wherever the event loop is, even from inside a question of
// a quit under way: for when no question could be answered or cancelled any more.
void quit_at_once();
// True from the start of a quit: requests arriving meanwhile are refused.
bool quit_under_way();
// The quit without questions of an abort: returns once the backups and the state are written,
// for the caller to end the process with the abort's status.
void keep_buffers_at_abort();
