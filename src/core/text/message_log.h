#pragma once

// When NUVK_MESSAGE_LOG names a file, every status-line message is also appended to it, one a
// line, so that tests can read what the status line said.
void log_status_message(const char* text);
// When NUVK_STATUS_LINE names a file, it holds what a status line shows after each change
// (empty when cleared), so that tests can read the status line's state.
void log_status_line(const char* text);
// When NUVK_PROMPT_LOG names a file, a window's prompt appends "open <label>" to it once it
// takes keys and "closed" once its loop has ended, so that tests know where keys go.
void log_prompt_event(const char* what, const char* label);
