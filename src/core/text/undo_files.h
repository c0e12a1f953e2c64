#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The undo directory and the log files in it. The logs of a server that ended without quitting
// (a crash, kill -9) hold the only copy of its unsaved text: a server creates fresh logs, never
// opens an existing one, and removes only the logs it created.

// "%s/.nuvk-undo" ("%s/.nuvk-undo-debug" in debug mode) of home; false when it does not fit.
bool undo_dir_path(const char* home, bool debug, char* out, size_t size);

// Makes the undo directory with mode 0700, or checks the one there: a real directory (a link
// is never followed), owned by this user, then closed to 0700. False, with the reason in
// `why`, when it is not safe to keep logs there.
bool prepare_undo_dir(const char* dir, std::string& why);

// Creates a new empty log "U-%u" in dir with the first number from `id` on whose name is free,
// and sets `id` to that number. The read-write descriptor, or -1.
int create_undo_log(const char* dir, uint32_t& id);

// The logs in dir that this process did not create: their count, their paths.
int count_foreign_undo_logs(const char* dir);
std::vector<std::string> foreign_undo_logs(const char* dir);

// Removes the logs this process created in dir (those still the files it created), then dir
// when nothing else is left in it.
void remove_own_undo_logs(const char* dir);
