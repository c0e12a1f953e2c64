#pragma once

// When NUVK_MESSAGE_LOG names a file, every status-line message is also appended to it, one a
// line, so that tests can read what the status line said.
void log_status_message(const char* text);
