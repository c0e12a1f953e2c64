#pragma once

// The one-line secret entry that ssh asks through this executable (SSH_ASKPASS): the typed
// text and a line feed on standard output and status 0 on Enter; nothing and status 1 when
// the window is closed. `question` is ssh's, shown nowhere: the title says what is asked.
int passphrase_prompt(const char* question);
