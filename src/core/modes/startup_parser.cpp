/*
 * Reads startup text statement by statement and applies it. An assignment goes to the mode being
 * defined or to the global options, set stores a variable, and if evaluates its condition. defcmd
 * builds a user command, and include reads another file through the same functions. Each parse
 * function takes an active flag: a branch that is not taken is still parsed so that the reader
 * keeps its place, but it sets nothing. _cmi names the ModeInfo being built while a defmode block
 * is read, and depth, kept by DepthGuard, bounds recursion across statements and conditions
 * together.
 */
#include "core/modes/startup_parser.h"

#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/modes/builtin_variables.h"
#include "core/modes/global_options.h"
#include "core/modes/mode_info.h"
#include "core/modes/nuv_mode.h"
#include "core/text/buffer_view.h"
#include "core/text/raw_ranges.h"
#include "core/text/whole_file.h"

int StartupParser::n_variables = 0;
ModeInfo* StartupParser::_cmi = nullptr;
// Called for each key assignment read, active or not, with the key, the place of its raw value in
// the text and its line.
void (*StartupParser::on_assignment)(const Assignment&, void*) = nullptr;
void* StartupParser::on_assignment_context = nullptr;

namespace {

// Both strings are new[] copies owned by the table and freed in reset.
struct Variable {
  char* name;
  char* value;
};
Variable variables[StartupParser::kMaxVariables + 1];
int depth = 0;                              // statements and conditions under way

// depth grows even when the limit is passed, so that the destructor's decrement always balances
// it; ok is false beyond kMaxDepth.
struct DepthGuard {
  bool ok;
  DepthGuard() : ok(++depth <= StartupParser::kMaxDepth) {
    if (!ok) syntax("statements or conditions nested too deeply (max = %d)", StartupParser::kMaxDepth);
  }
  ~DepthGuard() { --depth; }
};

// "'%s' expected, got: ..." for a missing token; false when tok is not of kind want.
bool expect(char*& pos, TLex want) {
  Token t;
  TLex k = next_lex(pos, t);
  if (k == want) {
    t.release();
    return true;
  }
  // An integer token has no text, so its value is shown.
  if (k == kInteger) syntax("'%s' expected, got: '%d'", ltypes[want], t.value);
  else syntax("'%s' expected, got: '%s'", ltypes[want], t.shown());
  t.release();
  return false;
}

// One statement, or statements between braces.
void parse_branch(char*& pos, bool active, bool in_defmode) {
  Token t;
  if (next_lex(pos, t) == kLBrace) {
    StartupParser::parse_linst(pos, kRBrace, active, in_defmode);
    return;
  }
  push_back(t);
  StartupParser::parse_inst(pos, active, in_defmode);
}

// A path made absolute for include; null (reported) when it does not fit.
bool include_path(const char* raw, char* out, size_t size) {
  // BufferView::home_dir is preferred to HOME. Only "~" alone or "~/..." is expanded, so "~/x.rc"
  // with home "/h" gives "/h/x.rc". A relative path is joined to the working directory, which
  // becomes empty when getcwd fails.
  const char* home = BufferView::home_dir ? BufferView::home_dir : getenv("HOME");
  int n;
  if (raw[0] == '~' && (raw[1] == '/' || !raw[1]) && home) {
    n = snprintf(out, size, "%s%s", home, raw + 1);
  } else if (raw[0] == '/') {
    n = snprintf(out, size, "%s", raw);
  } else {
    char cwd[256];
    if (!getcwd(cwd, sizeof cwd)) cwd[0] = 0;
    n = snprintf(out, size, "%s/%s", cwd, raw);
  }
  // snprintf's count tells truncation: a result of size or more did not fit in out.
  if (n < 0 || (size_t)n >= size) {
    syntax("include path too long: '%.60s...'", raw);
    return false;
  }
  return true;
}

// The value is the rest of the line, cleaned before it is kept. variable() searches newest first,
// so a later set of the same name hides an earlier one. When inactive, the statement is read but
// nothing is stored.
void parse_set(char*& pos, bool active) {
  Token n, eq, v;
  if (next_lex(pos, n) != kIdent) {
    syntax("syntax error: set var = value");
    n.release();
    return;
  }
  if (next_lex(pos, eq) != kAssign) {
    syntax("syntax error: param = val");
    n.release();
    eq.release();
    return;
  }
  next_lex(pos, v, true);
  if (active) {
    if (StartupParser::n_variables >= StartupParser::kMaxVariables) {
      syntax("too many variables (max = %d)", StartupParser::kMaxVariables);
    } else {
      clean_value(v.text);
      variables[StartupParser::n_variables++] = Variable{n.take(), v.take()};
    }
  }
  n.release();
  v.release();
}

void parse_if(char*& pos, bool active, bool in_defmode) {
  Token t;
  if (next_lex(pos, t) != kLParen) {
    syntax("syntax error: if: '(' missing");
    t.release();
    return;
  }
  // The condition is evaluated even in an inactive branch, so its errors are still reported.
  bool holds = StartupParser::parse_expr(pos);
  if (next_lex(pos, t) != kRParen) {
    const char* s = t.text ? t.text : "";
    int n = (int)strlen(s);
    syntax("syntax error: if ')' missing, got: '%*.*s'", n, n, s);
    t.release();
    return;
  }
  parse_branch(pos, active && holds, in_defmode);
  // A token after the branch that is not else is pushed back for the next statement.
  if (next_lex(pos, t) == kElse) parse_branch(pos, active && !holds, in_defmode);
  else push_back(t);
}

// Without a base the body must begin with '{'. After ": base" the body is whatever parse_branch
// reads, a braced list or one statement.
void parse_defmode(char*& pos, bool active, bool in_defmode) {
  if (in_defmode) {
    syntax("Cannot nest 'defmode'");
    return;
  }
  Token name, t;
  if (next_lex(pos, name) != kIdent) {
    const char* s = name.shown();
    int n = (int)strlen(s);
    syntax("defmode: name expected, got: '%*.*s'", n, n, s);
    name.release();
    return;
  }
  char* base = nullptr;
  TLex k = next_lex(pos, t);
  if (k == kLBrace) {
    push_back(t);
  } else if (k == kColon) {
    Token b;
    if (next_lex(pos, b) != kIdent) {
      const char* s = b.shown();
      int n = (int)strlen(s);
      syntax("defmode: base mode name expected, got: '%*.*s'", n, n, s);
      b.release();
      name.release();
      return;
    }
    base = b.take();
  } else {
    syntax("syntax error: defmode name [: name] { ... }");
    t.release();
    name.release();
    return;
  }
  ModeInfo* info = new ModeInfo(name.take(), base);
  StartupParser::_cmi = info;
  parse_branch(pos, active, true);
  StartupParser::_cmi = info;               // an include inside the block came back to it
  // A mode based on itself would inherit from the mode it replaces, or from nothing; a base
  // that names no mode made before gives Fundamental's values, said so that a misspelt name
  // shows.
  if (active && base && strcmp(base, info->name) == 0) {
    syntax("defmode %s: a mode cannot be based on itself", info->name);
  } else if (active) {
    // The warning goes straight to print_startup_error, so it neither sets syntax_error nor ends
    // the program.
    if (base && !NuvMode::name2mode(base) && !StartupFile::quiet) {
      std::string text = std::string("defmode ") + info->name + ": unknown base mode '" + base +
                         "', Fundamental is used";
      print_startup_error(text.c_str());
    }
    info->post_process();
  }
  // The ModeInfo lives only while its block is read; post_process is the step that makes it take
  // effect.
  delete info;
  StartupParser::_cmi = nullptr;
}

// Reads name ( ) { optional help string, then name(argument); steps } and stores the command only
// when it was read without error.
void parse_defcmd(char*& pos, bool active) {
  Token name;
  if (next_lex(pos, name) != kIdent) {
    if (name.kind == kInteger) syntax("'%s' expected, got: '%d'", ltypes[kIdent], name.value);
    else syntax("'%s' expected, got: '%s'", ltypes[kIdent], name.shown());
    name.release();
    return;
  }
  if (!expect(pos, kLParen) || !expect(pos, kRParen) || !expect(pos, kLBrace)) {
    name.release();
    return;
  }
  Token help;
  if (next_lex(pos, help) != kString) {
    // A missing help string leaves help without text, so the stored help is null.
    push_back(help);
    help.text = nullptr;
  }
  CommandStep* steps = new CommandStep[StartupParser::kMaxSteps + 1];
  int n = 0;
  bool ok = true;
  for (;;) {
    Token c;
    TLex k = next_lex(pos, c);
    if (k != kIdent) {
      if (k != kRBrace) {
        if (k == kInteger) syntax("'%s' expected, got: '%d'", ltypes[kRBrace], c.value);
        else syntax("'%s' expected, got: '%s'", ltypes[kRBrace], c.shown());
        ok = false;
      }
      c.release();
      break;
    }
    // Commands are looked up only when active; in an inactive definition each op stays null and
    // its steps are read but dropped.
    Command op = active && NuvMode::command_named ? NuvMode::command_named(c.text) : nullptr;
    if (active && !op) syntax("unknown command: '%s'", c.text);
    c.release();
    if (!expect(pos, kLParen)) {
      ok = false;
      break;
    }
    Token a;
    TLex ka = next_lex(pos, a);
    // A step with no argument gets numarg 1.
    CommandStep step{op, 1, nullptr};
    if (ka == kInteger) {
      step.numarg = a.value;
    } else if (ka == kString && op && op == NuvMode::insert_string_op && !a.utf8.empty() &&
               NuvMode::insert_utf8_op) {
      // Its characters with no one-byte code go in as the pasted ones do: whole characters.
      step.op = NuvMode::insert_utf8_op;
      char* utf8 = new char[a.utf8.size() + 1];
      memcpy(utf8, a.utf8.c_str(), a.utf8.size() + 1);
      // numarg is then the UTF-8 byte count, not the character count.
      step.numarg = (int)a.utf8.size();
      step.arg = utf8;
      a.release();
    } else if (ka == kString) {
      // Only the string-inserting command gets the length as numarg; for any other the text goes
      // in arg with numarg 0.
      step.numarg = op && op == NuvMode::insert_string_op ? a.len : 0;
      step.arg = a.take();
    } else if (ka != kRParen) {
      const char* s = a.shown();
      int len = (int)strlen(s);
      syntax("string, integer or ')' expected, got: '%*.*s'", len, len, s);
      a.release();
      ok = false;
      break;
    }
    if ((ka != kRParen && !expect(pos, kRParen)) || !expect(pos, kSemicolon)) {
      // A step that is not stored frees its own argument.
      delete[] static_cast<char*>(step.arg);
      ok = false;
      break;
    }
    if (n >= StartupParser::kMaxSteps) {
      syntax("user command too long (> %d)", StartupParser::kMaxSteps);
      delete[] static_cast<char*>(step.arg);   // extra steps are never stored
      continue;
    }
    if (!op) {                              // not stored: nothing could run it
      delete[] static_cast<char*>(step.arg);
      continue;
    }
    steps[n++] = step;
  }
  if (active && ok && n_user_cmd >= kMaxUserCommands)
    syntax("too many user commands (max = %d)", kMaxUserCommands);
  if (active && ok && n_user_cmd < kMaxUserCommands) {
    // The copy ends with a step whose op is null; reset's loop stops there.
    CommandStep* kept = new CommandStep[n + 1];
    memcpy(kept, steps, n * sizeof *steps);
    kept[n] = CommandStep{nullptr, 0, nullptr};
    user_cmd[n_user_cmd++] = UserCommand{kept, name.take(), help.take()};
  } else {
    for (int i = 0; i < n; i++) delete[] static_cast<char*>(steps[i].arg);
  }
  delete[] steps;
  name.release();
  help.release();
}

// The value is read even when inactive, so that the line is consumed. Trailing blanks are trimmed
// before the path is formed.
void parse_include(char*& pos, bool active) {
  Token v;
  next_lex(pos, v, true);
  if (!active) {
    v.release();
    return;
  }
  clean_value(v.text);
  size_t n = strlen(v.text);
  while (n && (v.text[n - 1] == ' ' || v.text[n - 1] == '\t' || v.text[n - 1] == '\r')) v.text[--n] = 0;
  char path[256];
  bool fits = include_path(v.text, path, sizeof path);
  v.release();
  if (!fits) return;
  const char* why = nullptr;
  FILE* fp = fopen_regular(path, &why);
  if (!fp) {
    // With ENODEV the reason set by fopen_regular is shown as well.
    if (errno == ENODEV) syntax("cannot open include file: %s: %s", path, why);
    else syntax("cannot open include file: %s", path);
    return;
  }
  if (StartupFile::sp >= StartupFile::kMaxIncludes) {
    syntax("include files nested too deeply (max = %d)", StartupFile::kMaxIncludes);
    fclose(fp);
    return;
  }
  if (StartupFile::being_read(path)) {
    syntax("include cycle: %s is included again while it is read", path);
    fclose(fp);
    return;
  }
  // The limit counts every file read since reset, not only the nesting.
  int index = StartupFile::add_included_file(path);
  if (index < 0) {
    syntax("too many files read (max = %d)", StartupFile::kMaxIncludes);
    fclose(fp);
    return;
  }
  // The included file is read with in_defmode false and _cmi null, so its keys go to the global
  // options even when include stands in a defmode block; the outer mode comes back after it.
  ModeInfo* outer = StartupParser::_cmi;    // an include inside defmode comes back to it
  StartupParser::_cmi = nullptr;
  StartupFile::push_config_file(StartupFile::included_files[index], index);
  StartupParser::anasyn(fp);
  fclose(fp);
  StartupFile::pop_config_file();
  StartupParser::_cmi = outer;
}

struct Operand {
  VariableValue v;
  // Owns the string's text while v points into it; the destructor frees it.
  Token held;                               // a string token whose text v points into
  ~Operand() { held.release(); }
};

// An integer, a string or a built-in variable; false (reported, integer 0) for anything else.
bool read_operand(char*& pos, Token& t, TLex k, Operand& o) {
  if (k == kInteger) {
    o.v.is_int = true;
    o.v.number = t.value;
  } else if (k == kString) {
    o.held = t;
    t.text = nullptr;
    o.v.text = o.held.text;
  } else if (k == kIdent) {
    o.v = get_variable_value(t.text);
    t.release();
  } else {
    syntax("syntax error: variable or string constant expected");
    t.release();
    o.v.is_int = true;
    o.v.number = 0;
    return false;
  }
  return true;
}

// Both sides must be integers or both strings; a mismatch is reported and counts as false.
// Integers compare by value, strings with strcmp.
bool compare(TLex op, const VariableValue& a, const VariableValue& b) {
  if (a.is_int != b.is_int) {
    syntax("syntax error: integer variable or numeric constant expected");
    return false;
  }
  int c = a.is_int ? (a.number > b.number) - (a.number < b.number) : strcmp(a.text, b.text);
  switch (op) {
    case kEqual: return c == 0;
    case kNotEqual: return c != 0;
    case kLess: return c < 0;
    case kGreater: return c > 0;
    case kLessEqual: return c <= 0;
    // Only kGreaterEqual reaches the default.
    default: return c >= 0;
  }
}

bool is_comparison(TLex k) {
  return k == kEqual || k == kNotEqual || k == kLess || k == kGreater || k == kLessEqual ||
         k == kGreaterEqual;
}

}  // namespace

// name need not end in a NUL: the length must match exactly, so "ab" never matches "abc".
const char* StartupParser::variable(const char* name, size_t len) {
  for (int i = n_variables - 1; i >= 0; i--)
    if (strlen(variables[i].name) == len && strncmp(variables[i].name, name, len) == 0)
      return variables[i].value;
  return nullptr;
}

// Frees variables and user commands with their step arguments; each step list ends at its null op.
void StartupParser::reset() {
  for (int i = 0; i < n_variables; i++) {
    delete[] variables[i].name;
    delete[] variables[i].value;
  }
  n_variables = 0;
  for (int i = 0; i < n_user_cmd; i++) {
    for (CommandStep* s = user_cmd[i].steps; s->op; s++) delete[] static_cast<char*>(s->arg);
    delete[] user_cmd[i].steps;
    delete[] user_cmd[i].name;
    delete[] user_cmd[i].help;
  }
  n_user_cmd = 0;
  _cmi = nullptr;
  depth = 0;
}

// Grammar: "!" expr, "(" expr ")", or an operand with an optional comparison, then ')' or a
// connector and the rest. The recursion groups to the right with no precedence: "a && b || c" is a
// && (b || c), and "!a && b" is !(a && b). A lone operand holds only when it is the string "true".
// The ')' that ends it is pushed back for the caller.
bool StartupParser::parse_expr(char*& pos) {
  DepthGuard guard;
  if (!guard.ok) return false;
  Token t;
  TLex k = next_lex(pos, t);
  if (k == kNot) return !parse_expr(pos);
  bool value;
  if (k == kLParen) {
    value = parse_expr(pos);
    if (!expect(pos, kRParen)) return false;
  } else {
    Operand left;
    read_operand(pos, t, k, left);
    Token op;
    TLex ko = next_lex(pos, op);
    if (is_comparison(ko)) {
      Token b;
      Operand right;
      read_operand(pos, b, next_lex(pos, b), right);
      value = compare(ko, left.v, right.v);
    } else if (ko == kRParen || ko == kAnd || ko == kOr) {
      push_back(op);
      value = !left.v.is_int && strcmp(left.v.text, "true") == 0;
    } else {
      syntax("syntax error: variable or string constant expected");
      op.release();
      return false;
    }
  }
  Token c;
  TLex kc = next_lex(pos, c);
  if (kc == kRParen) {
    push_back(c);
    return value;
  }
  if (kc == kAnd) {
    bool rest = parse_expr(pos);            // every operand is evaluated
    return value && rest;
  }
  if (kc == kOr) {
    bool rest = parse_expr(pos);
    return value || rest;
  }
  syntax("boolean connector ('&&' or '||') or ')' expected");
  c.release();
  return false;
}

void StartupParser::parse_linst(char*& pos, TLex until, bool active, bool in_defmode) {
  for (;;) {
    Token t;
    TLex k = next_lex(pos, t);
    // Each statement's first token is pushed back so that parse_inst reads it again.
    if (k == until) return;
    if (k == kEof) {
      syntax("'%s' expected, got: '%s'", ltypes[until], ltypes[kEof]);
      return;
    }
    push_back(t);
    parse_inst(pos, active, in_defmode);
  }
}

void StartupParser::parse_inst(char*& pos, bool active, bool in_defmode) {
  DepthGuard guard;
  Token t;
  TLex k = next_lex(pos, t);
  if (!guard.ok) {
    t.release();
    return;
  }
  switch (k) {
    case kEof: return;
    case kIdent: {
      Token op, v;
      TLex ko = next_lex(pos, op);
      if (ko != kAssign && ko != kColon) {
        const char* s = op.text ? op.text : "";
        int n = (int)strlen(s);
        if (ko == kInteger) syntax("syntax error: '=' or ':' expected, got %s: '%d'", ltypes[ko], op.value);
        else syntax("syntax error: '=' or ':' expected, got %s: '%*.*s'", ltypes[ko], n, n, s);
        op.release();
        t.release();
        return;
      }
      next_lex(pos, v, true);
      // pos - v.len finds the raw value in the source, since lex_value leaves pos right after it.
      if (on_assignment && t.text)
        on_assignment(Assignment{t.text, pos - v.len, v.len, StartupFile::config_line_number, in_defmode},
                      on_assignment_context);
      // The value is handed over raw, with its continuations; its UTF-8 goes along only when it
      // held raw characters.
      if (active && in_defmode && _cmi) {
        std::string utf8 = v.utf8;
        _cmi->mode_assign(t.text, v.take(), utf8.empty() ? nullptr : utf8.c_str());
      } else if (active) {
        int len = v.len;
        GlobalOptions::assign(t.text, v.take(), len);
      }
      v.release();
      t.release();
      return;
    }
    case kSet: parse_set(pos, active); return;
    case kIf: parse_if(pos, active, in_defmode); return;
    case kDefmode: parse_defmode(pos, active, in_defmode); return;
    case kDefcmd: parse_defcmd(pos, active); return;
    case kInclude: parse_include(pos, active); return;
    default:
      syntax("syntax error");
      t.release();
      return;
  }
}

void StartupParser::anasyn(char* text) {
  GlobalOptions::sort_once();
  char* pos = text;
  for (;;) {
    Token t;
    // The first token is read to find the end of the text, then pushed back for parse_inst.
    if (next_lex(pos, t) == kEof) break;
    push_back(t);
    parse_inst(pos, true, false);
  }
}

void StartupParser::anasyn(FILE* fp) {
  long size = fseek(fp, 0, SEEK_END) == 0 ? ftell(fp) : -1;
  // The cap keeps size + 1 and the length given to utf2iso within int.
  if (size < 0 || size > 0x7ffffff0 || fseek(fp, 0, SEEK_SET) != 0) {
    syntax("cannot read the startup file");
    return;
  }
  unsigned char* text = new unsigned char[size + 1];
  size_t got = fread(text, 1, size, fp);
  // A file written on another system: its CR-LF line ends are read as LF.
  size_t kept = 0;
  // Only a CR right before an LF is removed, so "a\r\nb\r" becomes "a\nb\r".
  for (size_t i = 0; i < got; i++)
    if (!(text[i] == '\r' && i + 1 < got && text[i + 1] == '\n')) text[kept++] = text[i];
  got = kept;
  text[got] = 0;
  anasyn_read(text, got);
  delete[] text;
}

void StartupParser::anasyn_read(unsigned char* text, size_t len) {
  if (!(BufferView::file_type(text, (int64_t)len) & BufferView::kFileUtf8)) {
    // A NUL inside the text would end it early: what follows it is not read.
    anasyn(reinterpret_cast<char*>(text));
    return;
  }
  unsigned char* iso = new unsigned char[len + 1];
  RawRanges raw;
  // The text is turned into the one-byte code in iso, whose len + 1 bytes hold it, and raw records
  // where the characters without a one-byte code lie.
  int n = BufferView::utf2iso(text, iso, (int)len, &raw);
  iso[n] = 0;
  // An included file reads its own text: the including one's comes back after it.
  const RawRanges* outer = StartupFile::raw;
  const char* outer_base = StartupFile::raw_base;
  StartupFile::raw = &raw;
  StartupFile::raw_base = reinterpret_cast<const char*>(iso);
  anasyn(reinterpret_cast<char*>(iso));
  StartupFile::raw = outer;
  StartupFile::raw_base = outer_base;
  delete[] iso;
}
