#pragma once

// The minibuffer prompt of a window. For now only its file-name resolution exists; the prompt
// itself comes with the minibuffer code.
class Query {
public:
  // `name` resolved against `dir` (null: the current directory) into a normalised absolute path:
  // "~" and "~/" take HOME, "~user/" that user's home directory, a name beginning with '/' or
  // '[' stands alone; "//" and "." are dropped, ".." removes the component before it (never
  // above the root), no trailing slash but on "/" itself. abspath(null, null) is the current
  // directory. The result lives in a static 256-byte buffer that the next call overwrites; it is
  // empty when the path does not fit in it (or the current directory could not be read), and
  // callers treat an empty result as an error.
  static char* abspath(const char* dir, const char* name);

private:
  static char current_dir[256];   // read once with getcwd, on first need
  static bool current_dir_read;
};
