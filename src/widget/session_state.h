#pragma once

// Writes ".flstate" in the home directory: the search patterns, then every editor window with
// its place, size and tabs (file, cursor, mark, first visible line). With `backups` every
// modified buffer is first written to a backup file that the next start reopens. False when
// the state could not be written or a modified buffer could not be kept.
bool save_state(bool backups);
// The same without backups, written by a thread of its own so that a busy disk holds no event;
// save_state and the exit wait for it, so a later state is never overwritten by this one.
void save_state_in_background();
