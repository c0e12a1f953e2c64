#pragma once

// The one shutdown routine. `window` is the editor window that asks the questions (may be
// null). Returns only when the user refuses to go on; otherwise the process exits.
void quit_nuvkd(bool restart, void* window, bool no_questions);
