#pragma once
#include <cstdarg>
#include <string>

class RawRanges;

// Token kinds of the startup-file language; ltypes[kind] is the text messages show.
enum TLex {
  kRingur, kEof, kIdent, kString, kInteger, kSet, kIf, kElse, kDefmode, kDefcmd, kInclude,
  kAssign, kLParen, kRParen, kLBrace, kRBrace, kEqual, kNotEqual, kNot, kColon, kSemicolon,
  kLess, kGreater, kLessEqual, kGreaterEqual, kAnd, kOr
};
extern const char* const ltypes[];

// One token. An identifier, a string or a value owns text (new[], NUL-terminated, len bytes);
// whoever keeps it takes it, the rest free it with release().
struct Token {
  TLex kind = kEof;
  char* text = nullptr;
  int len = 0;
  int value = 0;                            // an integer's value
  // A string holding characters with no one-byte code (raw in the text read): its UTF-8, which
  // alone tells them from Latin-1 letters of the same bytes. Empty for any other.
  std::string utf8;
  void release() {
    delete[] text;
    text = nullptr;
    utf8.clear();
  }
  char* take() {
    char* t = text;
    text = nullptr;
    return t;
  }
  // What a message shows of it: its text, else its kind's display text.
  const char* shown() const { return text ? text : ltypes[kind]; }
};

// Where the parser reads: the file and line that messages name, and the include stack.
struct StartupFile {
  static constexpr int kMaxIncludes = 64;
  static const char* config_file;           // the file being read ("" for the built-in text)
  static int config_line_number;            // from 1
  static int file_index;                    // of config_file in included_files
  static const char* cf_stack[kMaxIncludes];
  static int ln_stack[kMaxIncludes];
  static int fi_stack[kMaxIncludes];
  static int sp;                            // entries in use
  static char* included_files[kMaxIncludes];   // every file read, in order; 0 the startup file
  static int n_included_files;
  static bool exit_on_syntax;               // the whole start-up: an error ends the program
  static bool syntax_error;                 // an error was reported since it was cleared
  static bool quiet;                        // errors are kept in last_error, not printed
  static char last_error[256];              // the text of the last error reported
  // The raw characters of the text being read, which begins at raw_base; null when it has none
  // (a text that never was UTF-8).
  static const RawRanges* raw;
  static const char* raw_base;

  // Saves the current file and line and starts the named one at line 1; false when the stack
  // is full (nothing pushed). pop restores them; false when nothing was pushed.
  static bool push_config_file(const char* path, int index);
  static bool pop_config_file();
  // Appends a path to included_files; its index, or -1 when the list is full.
  static int add_included_file(const char* path);
  // The file is the one being read or one that includes it (the same file by any name).
  static bool being_read(const char* path);
  static void reset();
  // The location word of the current place: (file index << 20) | line.
  static unsigned location();
};

// The error reporter: the message through print_startup_error, then exit(1) while
// exit_on_syntax holds, else syntax_error is set.
void syntax(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
// Prints one error or warning of the startup file on stderr, with the file and line; the place
// is shown in colour on a terminal only, so that a log file holds plain text.
void print_startup_error(const char* text);

// The lexer over a writable NUL-terminated text. value_mode reads the rest of a line (the
// right side of = and :, set, include). At most one token can be pushed back.
TLex next_lex(char*& pos, Token& tok, bool value_mode = false);
void push_back(Token& tok);                 // takes tok's text
void clear_push_back();
// A raw value made plain in place: each backslash-newline becomes a newline, comment lines
// after a continuation go, and the value ends at the first newline without a backslash.
void clean_value(char* value);
