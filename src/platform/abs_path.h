#pragma once

// `name` resolved against `dir` (null: the current directory) into a normalised absolute path:
// "~" and "~/" take HOME, "~user/" that user's home directory, a name beginning with '/'
// stands alone; "//" and "." are dropped, ".." removes the component before it (never above
// the root), no trailing slash but on "/" itself. absolute_path(null, null) is the current
// directory. The result lives in a static 256-byte buffer that the next call overwrites; it is
// empty when the path does not fit in it (or the current directory could not be read).
char* absolute_path(const char* dir, const char* name);
// The current directory, read once; "" when it could not be read.
const char* current_directory();
