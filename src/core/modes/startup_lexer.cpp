/*
 * Turns a writable NUL-terminated startup text into tokens and keeps the reader's place: the file
 * name, line number and include stack that every message and location word uses. next_lex skips
 * blanks, newlines and # comments, counting lines in StartupFile::config_line_number, and returns
 * one token. In value mode it returns the rest of a logical line, backslash continuations
 * included. A token given to push_back is returned by the next call before anything is read.
 * syntax keeps each error in last_error, then stays silent, prints it and exits, or prints it and
 * goes on, as quiet and exit_on_syntax say. When the text has raw ranges, strings and values also
 * carry their UTF-8.
 */
#include "core/modes/startup_lexer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/text/buffer_view.h"
#include "core/text/raw_ranges.h"

// Indexed by TLex, so the order must follow the enum's; a kind added without its text here would
// show the wrong word in messages.
const char* const ltypes[] = {"RINGUR", "EOF", "<ident>", "<string>", "<integer>", "set", "if",
                              "else", "defmode", "defcmd", "include", "=", "(", ")", "{", "}",
                              "==", "!=", "!", ":", ";", "<", ">", "<=", ">=", "&&", "||"};

const char* StartupFile::config_file = "";
int StartupFile::config_line_number = 1;
int StartupFile::file_index = 0;
// One entry per pushed level: the outer file, its line and its index, restored by pop_config_file;
// sp counts the entries in use.
const char* StartupFile::cf_stack[kMaxIncludes];
int StartupFile::ln_stack[kMaxIncludes];
int StartupFile::fi_stack[kMaxIncludes];
int StartupFile::sp = 0;
// Each entry is a new[] copy owned here until reset; config_file points into it while that file is
// read.
char* StartupFile::included_files[kMaxIncludes];
int StartupFile::n_included_files = 0;
bool StartupFile::exit_on_syntax = true;
bool StartupFile::syntax_error = false;
bool StartupFile::quiet = false;
char StartupFile::last_error[256];
const RawRanges* StartupFile::raw = nullptr;
const char* StartupFile::raw_base = nullptr;

// Fullness is checked before writing, so sp stays within 0..kMaxIncludes and a refused push
// changes nothing.
bool StartupFile::push_config_file(const char* path, int index) {
  if (sp >= kMaxIncludes) return false;
  cf_stack[sp] = config_file;
  ln_stack[sp] = config_line_number;
  fi_stack[sp] = file_index;
  sp++;
  config_file = path;
  config_line_number = 1;
  file_index = index;
  return true;
}

bool StartupFile::pop_config_file() {
  if (sp == 0) return false;
  sp--;
  config_file = cf_stack[sp];
  config_line_number = ln_stack[sp];
  file_index = fi_stack[sp];
  return true;
}

// The index is taken before the count grows, so the first file added gets 0.
int StartupFile::add_included_file(const char* path) {
  if (n_included_files >= kMaxIncludes) return -1;
  size_t n = strlen(path) + 1;
  char* copy = new char[n];
  memcpy(copy, path, n);
  included_files[n_included_files] = copy;
  return n_included_files++;
}

// Files are compared by device and inode, so the same file reached through another path or link
// counts too. A path that stat cannot reach gives false, and empty names such as the built-in
// text's "" are passed over.
bool StartupFile::being_read(const char* path) {
  struct stat st, other;
  if (stat(path, &st) != 0) return false;
  auto same = [&](const char* p) {
    return p && p[0] && stat(p, &other) == 0 && other.st_dev == st.st_dev && other.st_ino == st.st_ino;
  };
  if (same(config_file)) return true;
  for (int i = 0; i < sp; i++)
    if (same(cf_stack[i])) return true;
  return false;
}

// Frees the included-file copies and empties the include stack and the push-back slot; quiet,
// exit_on_syntax, last_error and raw keep their values.
void StartupFile::reset() {
  for (int i = 0; i < n_included_files; i++) delete[] included_files[i];
  n_included_files = 0;
  sp = 0;
  config_file = "";
  config_line_number = 1;
  file_index = 0;
  syntax_error = false;
  clear_push_back();
}

unsigned StartupFile::location() {
  unsigned line = config_line_number > 0xfffff ? 0xfffff : (unsigned)config_line_number;
  return ((unsigned)file_index << 20) | line;
}

void print_startup_error(const char* text) {
  if (isatty(fileno(stderr)))
    fprintf(stderr, "\033[1;31m%s:%d: \033[m %s\n", StartupFile::config_file,
            StartupFile::config_line_number, text);
  else
    fprintf(stderr, "%s:%d: %s\n", StartupFile::config_file, StartupFile::config_line_number, text);
}

// The message is formatted into 1024 bytes and last_error keeps at most 255 of them, written first
// so that a quiet caller can read it. When quiet, nothing is printed and the program never exits,
// even under exit_on_syntax.
void syntax(const char* fmt, ...) {
  char text[1024];
  va_list ap;
  va_start(ap, fmt);
  vsnprintf(text, sizeof text, fmt, ap);
  va_end(ap);
  snprintf(StartupFile::last_error, sizeof StartupFile::last_error, "%.255s", text);
  if (StartupFile::quiet) {
    StartupFile::syntax_error = true;
    return;
  }
  print_startup_error(text);
  if (StartupFile::exit_on_syntax) exit(1);
  StartupFile::syntax_error = true;
}

namespace {

Token saved;                                // the push-back slot; kind kRingur when empty
bool saved_full = false;

// A NUL-terminated copy of n bytes, owned by the token that receives it and freed by
// Token::release.
char* copy_range(const char* from, size_t n) {
  char* t = new char[n + 1];
  memcpy(t, from, n);
  t[n] = 0;
  return t;
}

// '+' and '-' are allowed inside names; next_lex refuses '-' as a first byte, so "-5" is an
// integer and "a-b" a single identifier.
bool is_ident_char(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' ||
         c == '-' || c == '_';
}
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// A keyword counts only when a blank, tab or newline follows it.
TLex keyword(const char* p, int n) {
  static const struct { const char* word; TLex kind; } words[] = {
      {"set", kSet}, {"if", kIf}, {"else", kElse}, {"defmode", kDefmode}, {"defcmd", kDefcmd},
      {"include", kInclude}};
  // At the end of the text p[n] is the NUL, so "set" as the last bytes is an identifier, and so is
  // "set=" with no blank before the '='.
  char after = p[n];
  if (after != ' ' && after != '\t' && after != '\n' && after != '\r') return kIdent;
  for (const auto& w : words)
    if ((int)strlen(w.word) == n && strncmp(p, w.word, n) == 0) return w.kind;
  return kIdent;
}

// pos starts on the opening quote and ends after the closing one, or on the newline or NUL of an
// unterminated string. Only \" and a backslash-newline are escapes; any other backslash stays as
// it is.
TLex lex_string(char*& pos, Token& tok) {
  char* start = ++pos;                      // after the opening quote
  // The value is never longer than the raw text: build it in a copy.
  char* out = new char[strlen(start) + 1];
  int n = 0;
  const RawRanges* raw = StartupFile::raw && !StartupFile::raw->empty() ? StartupFile::raw : nullptr;
  bool has_raw = false;
  std::string utf8;
  // The UTF-8 of the value, byte after byte of the internal code but a raw byte as it is.
  auto also_utf8 = [&](char c, const char* from) {
    if (!raw) return;
    // Bytes made by an escape are passed with a null from, so they are never taken as raw.
    if (from && raw->find(from - StartupFile::raw_base)) {
      has_raw = true;
      utf8 += c;
      return;
    }
    unsigned char u[4];
    utf8.append((const char*)u, (size_t)BufferView::chars_to_utf8((const unsigned char*)&c, u, 1));
  };
  for (;;) {
    char c = *pos;
    if (c == '"') {
      pos++;
      break;
    }
    if (c == '\\' && pos[1] == '"') {
      also_utf8('"', nullptr);
      out[n++] = '"';
      pos += 2;
    } else if (c == '\\' && (pos[1] == '\n' || (pos[1] == '\r' && pos[2] == '\n'))) {
      also_utf8(' ', nullptr);
      out[n++] = ' ';
      pos += pos[1] == '\n' ? 2 : 3;
      StartupFile::config_line_number++;
      while (*pos == ' ' || *pos == '\t') pos++;
    } else if (c == '\n' || c == 0) {
      // Ends at its line, so that parsing goes on when errors are not fatal.
      syntax("unterminated string: '\"%4.4s ...'", start);
      break;
    } else {
      also_utf8(c, pos);
      out[n++] = c;
      pos++;
    }
  }
  out[n] = 0;
  tok.text = out;
  tok.len = n;
  // utf8 is kept only when a raw byte was met, so a plain string's utf8 stays empty.
  if (has_raw) tok.utf8 = std::move(utf8);
  return tok.kind = kString;
}

// Digits past INT_MAX are still consumed but no longer added, so "99999999999" gives INT_MAX.
// "-2147483648" builds 2147483648 and negates it to INT_MIN exactly.
TLex lex_integer(char*& pos, Token& tok) {
  bool negative = *pos == '-';
  if (negative) pos++;
  long long v = 0;
  while (is_digit(*pos)) {
    if (v <= INT_MAX) v = v * 10 + (*pos - '0');
    pos++;
  }
  if (negative) v = -v;
  tok.value = v > INT_MAX ? INT_MAX : v < INT_MIN ? INT_MIN : (int)v;
  return tok.kind = kInteger;
}

// A value holding raw characters also in UTF-8 (tok.utf8): its raw bytes as they are, each
// other byte of the internal code as its character.
void value_utf8(const char* from, int len, Token& tok) {
  const RawRanges* raw = StartupFile::raw;
  if (!raw || raw->empty()) return;
  int64_t base = from - StartupFile::raw_base;
  // The value keeps an empty utf8 when no raw range begins before its end.
  int64_t first = raw->first_after(base);
  if (first >= raw->count() || raw->at(first).start >= base + len) return;
  std::string utf8;
  for (int i = 0; i < len; i++) {
    if (raw->find(base + i)) {
      utf8 += from[i];
    } else {
      unsigned char u[4];
      utf8.append((const char*)u, (size_t)BufferView::chars_to_utf8((const unsigned char*)from + i, u, 1));
    }
  }
  tok.utf8 = std::move(utf8);
}

// Newlines are skipped before the value too, so a right side left empty takes the next non-blank
// line as its value.
TLex lex_value(char*& pos, Token& tok) {
  int& line = StartupFile::config_line_number;
  while (*pos == ' ' || *pos == '\t' || *pos == '\r' || *pos == '\n') {
    if (*pos == '\n') line++;
    pos++;
  }
  char* start = pos;
  for (;;) {
    char c = *pos;
    if (c == 0) break;
    if (c == '\n') {
      // A newline continues the value only when a backslash comes right before it, or before the
      // CR of a CR-LF.
      bool continued = pos > start && (pos[-1] == '\\' || (pos[-1] == '\r' && pos - 1 > start && pos[-2] == '\\'));
      if (!continued) break;
      line++;
      pos++;
      // Comment lines after a continuation are part of the raw value, skipped here.
      while (*pos == '#') {
        while (*pos && *pos != '\n') pos++;
        if (*pos == '\n') {
          line++;
          pos++;
        }
      }
      continue;
    }
    pos++;
  }
  // The text is kept raw, with its backslashes, newlines and skipped comment lines, and len counts
  // all of them; pos ends right after it, which lets the parser find it again as pos - len.
  tok.text = copy_range(start, pos - start);
  tok.len = (int)(pos - start);
  value_utf8(start, tok.len, tok);
  // kEof only when nothing was read and the text is at its end.
  return tok.kind = (*pos == 0 && tok.len == 0) ? kEof : kString;
}

}  // namespace

// The slot holds one token: a second push frees the first. tok's text is cleared so that the
// caller's release leaves the saved copy alone.
void push_back(Token& tok) {
  saved.release();
  saved = tok;
  saved_full = true;
  tok.text = nullptr;
  tok.utf8.clear();
}

void clear_push_back() {
  saved.release();
  saved_full = false;
}

// tok is cleared without being freed, so the caller must release any text it still owns. A
// pushed-back token is returned even when value_mode asks for a value.
TLex next_lex(char*& pos, Token& tok, bool value_mode) {
  tok.text = nullptr;
  tok.utf8.clear();
  tok.len = 0;
  tok.value = 0;
  if (saved_full) {
    tok = saved;
    saved.text = nullptr;
    saved_full = false;
    return tok.kind;
  }
  if (value_mode) return lex_value(pos, tok);
  int& line = StartupFile::config_line_number;
restart:
  for (;;) {
    char c = *pos;
    if (is_blank(c)) {
      pos++;
    } else if (c == '\n') {
      line++;
      pos++;
    } else if (c == '#') {
      while (*pos && *pos != '\n') pos++;
    } else if (c == 0) {
      return tok.kind = kEof;
    } else {
      break;
    }
  }
  char c = *pos;
  char next = pos[1];
  auto one = [&](TLex k) {
    pos++;
    return tok.kind = k;
  };
  auto maybe_two = [&](char second, TLex single, TLex pair) {
    if (next == second) {
      pos += 2;
      return tok.kind = pair;
    }
    pos++;
    return tok.kind = single;
  };
  switch (c) {
    case '(': return one(kLParen);
    case ')': return one(kRParen);
    case '{': return one(kLBrace);
    case '}': return one(kRBrace);
    case ':': return one(kColon);
    case ';': return one(kSemicolon);
    case '=': return maybe_two('=', kAssign, kEqual);
    case '!': return maybe_two('=', kNot, kNotEqual);
    case '<': return maybe_two('=', kLess, kLessEqual);
    case '>': return maybe_two('=', kGreater, kGreaterEqual);
    // A single '&' or '|' also gives kAnd or kOr, so "a & b" reads as "a && b".
    case '&': return maybe_two('&', kAnd, kAnd);
    case '|': return maybe_two('|', kOr, kOr);
    case '"': return lex_string(pos, tok);
    default: break;
  }
  // A '-' followed by a digit starts an integer; a '-' alone matches nothing below and is
  // reported.
  if (is_digit(c) || (c == '-' && is_digit(next))) return lex_integer(pos, tok);
  if (is_ident_char((unsigned char)c) && c != '-') {
    char* start = pos;
    while (is_ident_char((unsigned char)*pos)) pos++;
    int n = (int)(pos - start);
    TLex k = keyword(start, n);
    // Keywords carry no text, so shown() gives their ltypes word.
    if (k != kIdent) return tok.kind = k;
    tok.text = copy_range(start, n);
    tok.len = n;
    return tok.kind = kIdent;
  }
  // A byte that begins no token: said and skipped, so that the lexer always moves on.
  if ((unsigned char)c >= 32 && (unsigned char)c < 127)
    syntax("syntax error: unexpected character '%c'", c);
  else
    syntax("syntax error: unexpected character \\%03o", (unsigned char)c);
  pos++;
  goto restart;
}

// Works in place because the output never grows. "a\<newline>#c<newline>b<newline>rest" becomes
// "a<newline>b": the continuation turns into a newline, "#c" is dropped, and the bare newline
// after "b" ends the value.
void clean_value(char* value) {
  char* out = value;
  char* p = value;
  while (*p) {
    if (*p == '\\' && (p[1] == '\n' || (p[1] == '\r' && p[2] == '\n'))) {
      p += p[1] == '\n' ? 2 : 3;
      *out++ = '\n';
      while (*p == '#') {
        while (*p && *p != '\n') p++;
        if (*p == '\n') p++;
      }
      continue;
    }
    if (*p == '\n') break;
    *out++ = *p++;
  }
  *out = 0;
}
