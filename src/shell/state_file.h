#pragma once
#include "widget/session_state.h"

class NuvEdit;
class NuvWidget;
class TabBtn;

// Reopens the windows of the state file at start-up (the patterns only with no_reopen). A file
// that is missing, unreadable or ciphered is left out; the rest goes on. True when a window
// was made.
bool restore_state(const char* path, bool no_reopen);

// A file loaded from the state that is a backup becomes its buffer again: named after the file
// it keeps (untitled for an untitled one), marked modified, its tab "*name". The backup file
// stays until the buffer is saved or closed.
void fix_name(NuvEdit* window, TabBtn* tab, const char* path);

// Backup files still held by buffers. A saved buffer or the last view of a closed one lets its
// backup go; the quit lets all of them go but those the state file just named.
void backup_released(NuvWidget* pane, bool closing);
void release_all_backups();

// Where the backup of a buffer goes: beside its file ("._#" + base name) or, for an untitled
// buffer, "._untitled#" and a counter in its directory. `fallback` gives the place under the home
// directory used when the directory cannot be written. False when the path does not fit.
bool backup_path(const char* abs_name, const char* dir, int counter, bool fallback, char* out,
                 int size);
// The file a backup keeps: "" for an untitled buffer; false when `path` is no backup.
bool backup_origin(const char* path, char* out, int size);
