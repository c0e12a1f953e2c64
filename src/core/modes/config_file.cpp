/*
 * Keeps startup files in memory so that option changes made while the editor runs can be written
 * into them, and undone or redone. name2conf opens each path once, loading its bytes and its stat
 * identity and writing a ".bak" copy. record_change edits the in-memory text, either replacing a
 * located value or appending a line, and pushes a Record onto one undo list shared by all files.
 * update writes each file marked unwritten, after checking that nothing else changed it on disk.
 * Values are found by running the startup parser over a copy of the text, with its callback set
 * and its global state held aside by ReaderAside.
 */
#include "core/modes/config_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/modes/option_text.h"
#include "core/modes/startup_lexer.h"
#include "core/modes/startup_parser.h"
#include "core/text/buffer_view.h"
#include "core/text/safe_write.h"
#include "core/text/whole_file.h"

bool ConfigFile::no_write = false;
std::string ConfigFile::touched_path;
int ConfigFile::touched_line = 0;

static void report_on_stderr(const char* text) { fprintf(stderr, "nuvk: %s\n", text); }
// The default reporter prefixes every message with "nuvk: "; the display side may swap in its own.
void (*ConfigFile::report)(const char*) = report_on_stderr;
// Null until set: undo and redo then only put the running value back, with nobody told.
void (*ConfigFile::applied)(NuvMode*, int) = nullptr;

namespace {

// One change: what undo or redo puts back next, in the file and in the running editor.
struct Record {
  // With a null file, undo and redo skip the byte swap and only re-apply old_value or new_value.
  ConfigFile* file;                         // null: the running value only
  NuvMode* mode;
  // The option row handed to option_text::apply_value, together with mode, when the change is
  // undone or redone.
  int row;
  std::string name;
  bool mode_key;
  int line;                                 // the line where the value ends (or the appended line)
  // An appended record is undone and redone by swapping the whole line through set_line, because
  // an emptied line has no value left to locate.
  bool appended;
  std::string bytes;                        // the file's bytes that the next undo or redo puts in
  // The running values as text, re-applied by undo (old) and redo (new); they are not the file's
  // encoded bytes.
  std::string old_value, new_value;
};

// Built on first call; name2conf adds to it and reset deletes its files.
std::vector<ConfigFile*>& open_files() {
  static std::vector<ConfigFile*> files;
  return files;
}
// One list for every file, so undo walks back through changes in the order they were made,
// whatever file they touched.
std::vector<Record>& records() {
  static std::vector<Record> list;
  return list;
}
// Records from in_effect onward were undone and can be redone, until record_change cuts them off.
size_t in_effect = 0;                       // records[0 .. in_effect) are in effect

void say(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// The message is cut to 1023 bytes by vsnprintf before it goes to report.
void say(const char* fmt, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  ConfigFile::report(text);
}

// The reader's state, kept aside while a text is read only to find where its values lie.
struct ReaderAside {
  // The member initializers snapshot the reader's globals before the constructor body changes
  // them, so the destructor can restore exactly what was there.
  const char* file = StartupFile::config_file;
  int line = StartupFile::config_line_number;
  int index = StartupFile::file_index;
  bool quiet = StartupFile::quiet, exit_on = StartupFile::exit_on_syntax,
       error = StartupFile::syntax_error;
  char last_error[sizeof StartupFile::last_error];
  ModeInfo* cmi = StartupParser::_cmi;
  // The reader is made silent, stops exiting on syntax errors, counts lines from 1 and has no
  // current mode; pushed-back tokens are dropped so the scan starts clean.
  ReaderAside() {
    memcpy(last_error, StartupFile::last_error, sizeof last_error);
    StartupFile::quiet = true;
    StartupFile::exit_on_syntax = false;
    StartupFile::config_line_number = 1;
    StartupParser::_cmi = nullptr;
    clear_push_back();
  }
  // Every saved global is restored and the assignment callback cleared, so the startup reader
  // carries on as before once locate returns.
  ~ReaderAside() {
    clear_push_back();
    StartupFile::config_file = file;
    StartupFile::config_line_number = line;
    StartupFile::file_index = index;
    StartupFile::quiet = quiet;
    StartupFile::exit_on_syntax = exit_on;
    StartupFile::syntax_error = error;
    memcpy(StartupFile::last_error, last_error, sizeof last_error);
    StartupParser::_cmi = cmi;
    StartupParser::on_assignment = nullptr;
    StartupParser::on_assignment_context = nullptr;
  }
};

// Context for the assignment callback; base is the start of the parsed copy, turning the parser's
// value pointer into an offset into the original text.
struct Search {
  const char* name;
  bool mode_key;
  int line;
  const char* base;
  bool found = false;
  size_t start = 0, end = 0;
};

// Where the value of an assignment begins (after the blanks and newlines that follow its
// '=' or ':'), and the start of those blanks.
size_t gap_start(const std::string& text, size_t value_start) {
  // Example: in "name = foo" the value starts at offset 7; the space at 6 is stepped over and '='
  // at 5 stops the walk, so the gap starts at 6.
  size_t g = value_start;
  while (g > 0 && strchr(" \t\r\n", text[g - 1])) g--;
  return g;
}

bool find_value(const std::string& text, const char* name, bool mode_key, int line,
                size_t& gap, size_t& start, size_t& end) {
  // gap, start and end are set only when the value is found.
  if (!ConfigFile::locate(text, name, mode_key, line, start, end)) return false;
  gap = gap_start(text, start);
  return true;
}

// The line ends inside a value, so that a value replaced by one of fewer lines still ends on
// the same line and every line after it keeps its number.
std::string line_ends_in(const std::string& bytes) {
  // Example: a value "a\r\nb\nc" gives "\r\n\n", keeping both line ends, each in its own form.
  std::string ends;
  for (size_t i = 0; i < bytes.size(); i++)
    if (bytes[i] == '\n') ends += i > 0 && bytes[i - 1] == '\r' ? "\r\n" : "\n";
  return ends;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

bool ConfigFile::locate(const std::string& text, const char* name, bool mode_key, int line,
                        size_t& start, size_t& end) {
  // The lexer reads a zero-terminated char buffer, so the text is copied with a terminating zero;
  // offsets in the copy equal offsets in text.
  std::unique_ptr<char[]> copy(new char[text.size() + 1]);
  memcpy(copy.get(), text.data(), text.size());
  copy[text.size()] = 0;
  Search s{name, mode_key, line, copy.get()};
  {
    // In its own scope so that the reader's state comes back before the result is examined.
    ReaderAside aside;
    StartupParser::on_assignment_context = &s;
    StartupParser::on_assignment = [](const StartupParser::Assignment& a, void* context) {
      Search& s = *static_cast<Search*>(context);
      // Only an assignment of the same name, in the same context (global or defmode) and ending on
      // the same line counts; if several match, the last one read wins.
      if (a.line != s.line || a.in_defmode != s.mode_key || strcmp(a.name, s.name) != 0) return;
      s.found = true;
      s.start = (size_t)(a.value - s.base);
      s.end = s.start + (size_t)a.len;
    };
    // Every statement read as in a branch not taken: nothing takes effect.
    char* pos = copy.get();
    for (;;) {
      Token t;
      // Each token read is pushed back so that parse_inst sees the statement from its first token.
      if (next_lex(pos, t) == kEof) break;
      push_back(t);
      StartupParser::parse_inst(pos, false, false);
    }
  }
  // An empty value counts as not found, since there would be nothing to replace.
  if (!s.found || s.end <= s.start) return false;
  end = s.end;
  // A value ending a CRLF line keeps its CR out: "x = 5\r\n" gives the range of "5" alone.
  if (text[end - 1] == '\r') end--;
  start = s.start;
  return end > start;
}

// Private: only name2conf makes one, so every file is loaded and backed up before use.
ConfigFile::ConfigFile(const char* path) : path_(path) {}

const std::vector<ConfigFile*>& ConfigFile::files() { return open_files(); }

bool ConfigFile::load() {
  struct stat st;
  const char* why = nullptr;
  // text_ is what will be written and disk_ the last known file content; both start as the bytes
  // read.
  if (!read_whole_file(path_, text_, &st, &why)) {
    // read_whole_file's ENODEV is reported as a path that is not a regular file.
    if (errno == ENODEV) say("%s is not a regular file", path_.c_str());
    else say("cannot read %s: %s", path_.c_str(), why);
    return false;
  }
  disk_ = text_;
  // The identity kept here lets changed_on_disk skip re-reading a file that stat shows untouched.
  dev_ = st.st_dev;
  ino_ = st.st_ino;
  size_ = st.st_size;
  mtime_ = st.st_mtim;
  int type = BufferView::file_type(reinterpret_cast<const unsigned char*>(text_.data()), (int64_t)text_.size());
  // The reader takes a UTF-8 file as UTF-8 and any other as Latin-1; a file of plain ASCII
  // becomes UTF-8 with its first accented letter and is read so.
  utf8_ = (type & BufferView::kFileUtf8) || !(type & BufferView::kFileIso);
  return true;
}

// The temporary file is abandoned on any failure; errno comes from SafeWrite's err, or from the
// failed fwrite (EIO when it left errno at zero).
bool write_file_safely(const char* path, const std::string& bytes, const struct stat* like, mode_t mode) {
  SafeWrite out;
  if (!out.begin(path, mode, like)) {
    errno = out.err;
    return false;
  }
  // Empty bytes skip fwrite, and the commit makes an empty file.
  if (!bytes.empty() && fwrite(bytes.data(), 1, bytes.size(), out.fp) != bytes.size()) {
    int e = errno ? errno : EIO;
    out.abandon();
    errno = e;
    return false;
  }
  if (!out.commit(path)) {
    errno = out.err;
    return false;
  }
  return true;
}

// Copies the bytes as loaded, before any change; the copy gets the original's permission bits, or
// 0600 when stat fails.
bool ConfigFile::make_backup() {
  if (no_write) return true;
  std::string bak = path_ + ".bak";
  struct stat st;
  mode_t mode = stat(path_.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0600;
  if (!write_file_safely(bak.c_str(), text_, nullptr, mode)) {
    say("cannot write %s: %s", bak.c_str(), strerror(errno));
    return false;
  }
  return true;
}

// Files are matched by exact path string, so two spellings of the same file give two objects.
ConfigFile* ConfigFile::name2conf(const char* path, bool create) {
  if (!path || !*path) return nullptr;
  for (ConfigFile* f : open_files())
    if (f->path_ == path) return f;
  if (!create) return nullptr;
  ConfigFile* f = new ConfigFile(path);
  // A file whose backup cannot be made is dropped, so no edit is kept for a file without its
  // ".bak" copy.
  if (!f->load() || !f->make_backup()) {
    delete f;
    return nullptr;
  }
  open_files().push_back(f);
  return f;
}

std::string ConfigFile::encoded(const std::string& value) const {
  // A Latin-1 file takes the value's bytes unchanged; only a UTF-8 file gets the value converted
  // by iso2utf8.
  if (!utf8_) return value;
  // A character without a one-byte code is held as its UTF-8 sequence, which stays as it is.
  std::unique_ptr<unsigned char[]> out(new unsigned char[value.size() * 8 + 8]);
  int64_t n = BufferView::iso2utf8(reinterpret_cast<const unsigned char*>(value.data()), out.get(),
                                   (int64_t)value.size());
  return std::string(reinterpret_cast<char*>(out.get()), (size_t)n);
}

bool ConfigFile::set_line(int line, const std::string& bytes, std::string* taken) {
  size_t start = 0;
  for (int l = 1; l < line; l++) {
    size_t nl = text_.find('\n', start);
    if (nl == std::string::npos) return false;
    start = nl + 1;
  }
  size_t end = text_.find('\n', start);
  if (end == std::string::npos) end = text_.size();
  if (end > start && text_[end - 1] == '\r') end--;
  if (taken) *taken = text_.substr(start, end - start);
  text_.replace(start, end - start, bytes);
  return true;
}

int ConfigFile::append_line(const std::string& line) {
  // The new line takes CRLF when the file already has any CRLF, otherwise LF.
  std::string eol = text_.find("\r\n") != std::string::npos ? "\r\n" : "\n";
  if (!text_.empty() && text_.back() != '\n') text_ += eol;
  // The number is one more than the count of LFs: "a\nb\n" has two, so the appended line is 3.
  int number = 1;
  for (char c : text_)
    if (c == '\n') number++;
  text_ += line + eol;
  return number;
}

// False only when the file changed identity and then could not be re-read; changed tells whether
// its content differs from disk_.
bool ConfigFile::changed_on_disk(bool& changed) {
  struct stat st;
  if (stat(path_.c_str(), &st) != 0) {
    changed = true;                         // gone: not made again behind the user's back
    return true;
  }
  if (st.st_dev == dev_ && st.st_ino == ino_ && st.st_size == size_ &&
      st.st_mtim.tv_sec == mtime_.tv_sec && st.st_mtim.tv_nsec == mtime_.tv_nsec) {
    changed = false;
    return true;
  }
  std::string now;
  if (!read_whole_file(path_, now, &st)) return false;
  // A file with new stat data but the same bytes (touched, or replaced by a copy) is not changed;
  // its identity is refreshed so the next check is quick.
  changed = now != disk_;
  if (!changed) {
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    size_ = st.st_size;
    mtime_ = st.st_mtim;
  }
  return true;
}

// On any refusal written_ stays false, so the change is still pending at the next update.
bool ConfigFile::write() {
  bool changed = false;
  if (!changed_on_disk(changed)) {
    say("cannot read %s: %s", path_.c_str(), strerror(errno));
    return false;
  }
  if (changed) {
    say("%s was changed by another program: the option changes are not written into it", path_.c_str());
    return false;
  }
  // Through a symbolic link: its target is replaced, the link stays.
  char target[PATH_MAX];
  struct stat st;
  if (!realpath(path_.c_str(), target) || stat(target, &st) != 0) {
    say("cannot write %s: %s", path_.c_str(), strerror(errno));
    return false;
  }
  // A file the user may not write is not replaced behind its permissions.
  if (access(target, W_OK) != 0 || !write_file_safely(target, text_, &st, st.st_mode & 07777)) {
    say("cannot write %s: %s", path_.c_str(), strerror(errno));
    return false;
  }
  // After success the written bytes become the disk copy, and the identity is re-read through
  // path_ so it matches what the next stat of the path will see.
  disk_ = text_;
  written_ = true;
  if (stat(path_.c_str(), &st) == 0) {
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    size_ = st.st_size;
    mtime_ = st.st_mtim;
  }
  return true;
}

bool ConfigFile::update() {
  // With no_write the pending changes are never written, and update reports success.
  if (no_write) return true;
  bool ok = true;
  for (ConfigFile* f : open_files())
    if (!f->written_ && !f->write()) ok = false;
  return ok;
}

// The swapped span runs from the blanks after '=' or ':' to the value's end, so the blanks are
// restored exactly on undo.
bool ConfigFile::replace_value(const char* name, bool mode_key, int line, const std::string& bytes,
                               std::string* taken) {
  size_t gap, start, end;
  if (!find_value(text_, name, mode_key, line, gap, start, end)) return false;
  if (taken) *taken = text_.substr(gap, end - gap);
  text_.replace(gap, end - gap, bytes);
  return true;
}

bool ConfigFile::record_change(const char* path, int line, NuvMode* mode, int row, const char* name,
                               bool mode_key, const std::string& new_value, const std::string& old_value) {
  // The record begins as a running-value change only; it gets a file when path opens.
  Record r{nullptr, mode, row, name, mode_key, line, false, "", old_value, new_value};
  bool ok = true;
  if (path && *path) {
    // Opening here also makes the ".bak" copy on the file's first change.
    r.file = name2conf(path, true);
    if (!r.file) {
      fprintf(stderr, "error: %s\n", path);
      ok = false;
    }
  }
  if (ConfigFile* f = r.file) {
    std::string value = f->encoded(new_value);
    size_t gap, start, end;
    if (line > 0 && find_value(f->text_, name, mode_key, line, gap, start, end)) {
      std::string old = f->text_.substr(gap, end - gap);
      std::string head = f->text_.substr(gap, start - gap);
      // The blanks before the value and the line ends inside the old value are kept ahead of the
      // new one: replacing "a\nb\nc" with "x" writes "\n\nx", so the value still ends on the same
      // line and replace_value can find it there again for undo.
      std::string fresh = head + line_ends_in(f->text_.substr(start, end - start)) + value;
      f->text_.replace(gap, end - gap, fresh);
      r.bytes = old;
    } else if (mode_key) {
      // Outside its defmode block the key would stop the next start.
      say("%s no longer sets %s on line %d: the change is not written into it", path, name, line);
      r.file = nullptr;
      ok = false;
    } else {
      // The record then points at the new line, and undo empties that line through set_line.
      r.line = f->append_line(std::string(name) + " = " + value);
      r.appended = true;
    }
    // The file is marked pending; update writes it later.
    if (r.file) f->written_ = false;
  }
  // The file and line of this change, for the display; an empty path when nothing went into a
  // file.
  touched_path = r.file ? r.file->path_ : "";
  touched_line = r.line;
  std::vector<Record>& list = records();
  list.resize(in_effect);                     // what was undone can no longer be redone
  list.push_back(r);
  in_effect = list.size();
  return ok;
}

// Puts r.bytes into the file and keeps what was there in their place, so the same call undoes and
// then redoes. On failure the record and the file stay unchanged.
static bool swap_bytes(Record& r) {
  ConfigFile* f = r.file;
  ConfigFile::touched_path = f ? f->path() : "";
  ConfigFile::touched_line = r.line;
  if (!f) return true;
  std::string taken;
  bool ok = r.appended ? f->set_line(r.line, r.bytes, &taken)
                       : f->replace_value(r.name.c_str(), r.mode_key, r.line, r.bytes, &taken);
  if (!ok) return false;
  r.bytes = taken;
  f->mark_unwritten();
  return true;
}

// The file is changed first, and the running value only when that succeeded, so both stay in step.
bool ConfigFile::undo() {
  if (in_effect == 0) {
    report("Nothing more to undo");
    return false;
  }
  Record& r = records()[in_effect - 1];
  if (!swap_bytes(r)) {
    // r.file is not null here: swap_bytes reports success for a record without a file.
    say("%s has changed on line %d: cannot undo", r.file->path_.c_str(), r.line);
    return false;
  }
  in_effect--;
  // apply_value gets the running value from before the change, then applied lets the windows show
  // it.
  option_text::apply_value(r.mode, r.row, r.old_value.c_str());
  if (applied) applied(r.mode, r.row);
  return true;
}

bool ConfigFile::redo() {
  if (in_effect == records().size()) {
    report("Nothing more to redo");
    return false;
  }
  Record& r = records()[in_effect];
  if (!swap_bytes(r)) {
    say("%s has changed on line %d: cannot redo", r.file->path_.c_str(), r.line);
    return false;
  }
  in_effect++;
  option_text::apply_value(r.mode, r.row, r.new_value.c_str());
  if (applied) applied(r.mode, r.row);
  return true;
}

// Every pointer handed out by name2conf or files() is invalid after this.
void ConfigFile::reset() {
  for (ConfigFile* f : open_files()) delete f;
  open_files().clear();
  records().clear();
  in_effect = 0;
}
