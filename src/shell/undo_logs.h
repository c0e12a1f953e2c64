#pragma once

// The server's undo directory at start-up: made or checked before any buffer opens a log.
// What the user should know about it (logs kept from an earlier session, a directory refused)
// goes to standard error at once and to the status line of the first window there is.
void prepare_undo_logs();
// Shows the start-up notice in the first window, once; nothing while there is no window. When
// the kept logs hold buffers, their list follows there from the event loop.
void show_startup_notice();
// The quit: removes the logs this server created, and the directory when nothing else is left.
void remove_undo_logs();
