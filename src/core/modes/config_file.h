#pragma once
#include <sys/types.h>

#include <ctime>
#include <string>
#include <vector>

class NuvMode;

// One startup file whose options are edited while the editor runs. It holds the file's bytes;
// a change replaces only the bytes of one value (found by reading the text as the startup
// file's reader does), or appends "NAME = VALUE". The bytes are written back whole and safely:
// a temporary file beside the target, flushed to disk and renamed over it (through a symbolic
// link, over its target), keeping its mode and group. Every file's first change copies it to
// "PATH.bak". Failures leave the file as it was and the change pending for the next update.
class ConfigFile {
public:
  // -no-nuvkrc: nothing is ever written, not even a ".bak" copy.
  static bool no_write;
  // Messages of failures, undo and redo: the display side shows them in its status line; the
  // default writes them on standard error.
  static void (*report)(const char* text);
  // Told after undo or redo put a running value back (null mode: the global option of that
  // row), so that the windows show it.
  static void (*applied)(NuvMode* mode, int row);

  // The file of that path, opened at its first use (with create), or null: it could not be
  // read or its ".bak" copy could not be made (reported).
  static ConfigFile* name2conf(const char* path, bool create);
  // One option changed: its value text is written in place of the value the startup file set
  // on `line` (the line where the value ends, from 1), or appended when line is 0, stale, or
  // no longer sets that option. old_value is the running value before, for undo. With no path
  // (the built-in startup text) only the running value is recorded. False when the path could
  // not be opened (reported; the value keeps its effect).
  static bool record_change(const char* path, int line, NuvMode* mode, int row, const char* name,
                            bool mode_key, const std::string& new_value, const std::string& old_value);
  // Writes every file with unwritten changes: false when one failed (reported, still pending).
  static bool update();
  // Undo or redo one change, in the file and in the running editor.
  static bool undo();
  static bool redo();
  // The file and line the last change, undo or redo touched (empty path: none).
  static std::string touched_path;
  static int touched_line;
  // Forgets every file and record (tests).
  static void reset();
  static const std::vector<ConfigFile*>& files();

  const std::string& path() const { return path_; }
  const std::string& text() const { return text_; }
  bool written() const { return written_; }

  // Where the value of an assignment of `name` (a global option, or a mode key inside a
  // defmode block) ending on `line` lies in text: [start, end), its final CR left out.
  static bool locate(const std::string& text, const char* name, bool mode_key, int line,
                     size_t& start, size_t& end);
  // Puts bytes in place of the value ending on line, from the blanks after its '=' or ':'
  // (taken: the bytes it replaced); false when no such value is there.
  bool replace_value(const char* name, bool mode_key, int line, const std::string& bytes,
                     std::string* taken);
  // Puts bytes in place of a whole line (without its line end).
  bool set_line(int line, const std::string& bytes, std::string* taken);
  void mark_unwritten() { written_ = false; }

private:
  explicit ConfigFile(const char* path);
  bool load();                              // false: reported
  bool make_backup();
  bool write();
  bool changed_on_disk(bool& changed);
  // The value text in the file's own encoding.
  std::string encoded(const std::string& value) const;
  int append_line(const std::string& line);          // its line number

  std::string path_;
  std::string text_;                        // the bytes as they are to be written
  std::string disk_;                        // the bytes last read from or written to the file
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  off_t size_ = 0;
  struct timespec mtime_ = {};
  bool utf8_ = true;
  bool written_ = true;
};

// Writes bytes over path through a temporary file in its directory: whole or not at all.
// errno tells why it failed.
bool write_file_safely(const char* path, const std::string& bytes, const struct stat* like,
                       mode_t mode);
