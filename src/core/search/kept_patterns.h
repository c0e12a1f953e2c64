#pragma once

// The last patterns as the state file may keep them. One typed for a ciphered buffer stays in
// memory: the file keeps the last one set elsewhere instead. What is not known to come from a
// plain buffer is never written, so a setter that forgets to say loses a pattern, never leaks
// one.
namespace kept_patterns {

enum Slot { kSearch, kFind, kReplace, kRegexp, kSlots };

// Called wherever a pattern is set; `secret` when it was typed for a ciphered buffer.
void note(Slot slot, const char* value, bool secret);
// What the state file writes for the slot whose pattern is now `current`.
const char* to_write(Slot slot, const char* current);
// Forgets every pattern noted (tests).
void reset();

}  // namespace kept_patterns
